// The boot loader, instruction, PSD and JTAG engines fed arbitrary device replies: whatever the
// device says, an engine must neither crash nor read outside its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/BootLoaderEngine.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"

namespace {

// Holds the received text and ignores every report.
class BufferHost : public orbex::EngineHost {
 public:
  std::string buffer;
  void SendToDevice(std::string_view) override {}
  std::string ReceivedText() override { return buffer; }
  void KeepUnreadText(std::string rest) override { buffer = std::move(rest); }
  void BusyChanged(bool) override {}
  void Info(std::string_view) override {}
  void Failed(std::string_view) override {}
  void ProgressMax(int32_t) override {}
  void ProgressStep() override {}
  void DeviceIdentified(int32_t, std::string_view) override {}
  void VersionRead(int32_t, std::string_view, bool) override {}
  void VersionWritten(std::string_view, std::string_view) override {}
  void CardAnswered(int32_t, bool) override {}
  void SpeedUp() override {}
  void DeviceWritten() override {}
};

void Drive(orbex::Engine& engine, void (*step)(orbex::Engine&), std::string_view instruction,
           std::string_view replies) {
  BufferHost host;
  std::string& buffer = host.buffer;
  engine.SetHost(&host);
  engine.tick_count = [] { return 0u; };
  engine.sleep = [](uint32_t) {};
  engine.SetUpdateAllowed(true);
  engine.SetFolder("/nonexistent/");
  engine.SetInstruction(std::string(instruction));
  step(engine);
  for (size_t i = 0; i < replies.size() && i < 4096; i += 7) {
    buffer.append(replies.substr(i, 7));
    step(engine);
  }
  engine.SetHost(nullptr);
}

template <typename T>
void StepOf(orbex::Engine& e) {
  static_cast<T&>(e).Step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\n');
  std::string_view instruction = cut == std::string_view::npos ? text : text.substr(0, cut);
  std::string_view replies = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  {
    orbex::BootLoaderEngine e;
    Drive(e, StepOf<orbex::BootLoaderEngine>, "SYN", replies);
  }
  {
    orbex::InstructionEngine e;
    Drive(e, StepOf<orbex::InstructionEngine>, instruction, replies);
  }
  {
    orbex::PsdEngine e;
    Drive(e, StepOf<orbex::PsdEngine>, "D0", replies);
  }
  {
    orbex::JtagEngine e;
    Drive(e, StepOf<orbex::JtagEngine>, "D8", replies);
  }
  return 0;
}
