// The boot loader, instruction, PSD and JTAG engines fed arbitrary device replies: whatever the
// device says, an engine must neither crash nor read outside its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/InstCourante.h"
#include "engines/progboot.h"
#include "engines/progjtag.h"
#include "engines/progpsd.h"

namespace {

void Drive(orbex::TGestionnaire& engine, void (*step)(orbex::TGestionnaire&), std::string_view instruction,
           std::string_view replies) {
  std::string buffer;
  engine.OnReceive = [&](orbex::TGestionnaire* e) { e->SetInput(buffer); };
  engine.OnChangeBufIn = [&](orbex::TGestionnaire* e) { buffer = e->Input(); };
  engine.TickCount = [] { return 0u; };
  engine.Sleep = [](uint32_t) {};
  engine.SetUpdateAllowed(true);
  engine.SetCurentDir("/nonexistent/");
  engine.SetInstruction(std::string(instruction));
  step(engine);
  for (size_t i = 0; i < replies.size() && i < 4096; i += 7) {
    buffer.append(replies.substr(i, 7));
    step(engine);
  }
}

template <typename T>
void StepOf(orbex::TGestionnaire& e) {
  static_cast<T&>(e).Step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\n');
  std::string_view instruction = cut == std::string_view::npos ? text : text.substr(0, cut);
  std::string_view replies = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  {
    orbex::TProgBoot e;
    Drive(e, StepOf<orbex::TProgBoot>, "SYN", replies);
  }
  {
    orbex::TInstCrt e;
    Drive(e, StepOf<orbex::TInstCrt>, instruction, replies);
  }
  {
    orbex::TProgPsd e;
    Drive(e, StepOf<orbex::TProgPsd>, "D0", replies);
  }
  {
    orbex::TProgJtag e;
    Drive(e, StepOf<orbex::TProgJtag>, "D8", replies);
  }
  return 0;
}
