// The boot loader, instruction, PSD and JTAG engines fed one script instruction and the device's
// replies. The instruction may name the files of a small update package made once in the temporary
// folder and read as a run reads it ("PB BOOT.HEX", "P0 BANK.HEX", "P8 CHAIN.SVF"), so the uploads
// take real HEX and SVF files. Whatever the device says, an engine must neither crash nor read
// outside its input, and no file outside the package may reach the device.
//
// Input: the instruction, then one line per engine step: the text the device sent before it.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "engines/BootLoaderEngine.h"
#include "engines/Clock.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "run/PackageReader.h"

namespace {

namespace fs = std::filesystem;

// Only the files beside the package carry these digits; the device must never receive them.
constexpr std::string_view kOutsideMarker = "0BADF11E";

// The package: a boot file, a bank file, a cut-short file in a card folder, a text that is no HEX
// file, an empty file, effect files good and bad, and links that lead out of the package.
class Package {
 public:
  Package() {
    std::string base = (fs::temp_directory_path() / "orbex-fuzz-engines-XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    top_ = base;
    root_ = top_ / "package";
    fs::create_directories(root_ / "CARD1");
    Write(top_ / "outside.hex", ":040000000BADF11E35\n:00000001FF\n");
    Write(top_ / "outside.svf", "SIR 32 TDI (1EF1AD0B);\n");
    Write(root_ / "BOOT.HEX",
          ":1040000000112233445566778899AABBCCDDEEFFB8\r\n"
          ":104010000123456789ABCDEF0123456789ABCDEF20\r\n"
          ":00000001FF\r\n");
    Write(root_ / "BANK.HEX",
          ":020000040000FA\n"
          ":0500000002001055AAEA\n"
          ":0A8000008081828384858687888949\n"
          ":10FFF800000102030405060708090A0B0C0D0E0F81\n"
          ":04001000c0ffee003f\n"
          ":00000001FF\n");
    Write(root_ / "CARD1" / "CUT.HEX", ":FF900000112233\n:0290000011223\n");
    Write(root_ / "TEXT.HEX", ":0290000011223B\nrem not a record\n");
    Write(root_ / "EMPTY.HEX", "");
    Write(root_ / "CHAIN.SVF",
          "// two devices\n"
          "TRST OFF;\n"
          "ENDIR IDLE;\n"
          "ENDDR IDLE;\n"
          "STATE RESET IDLE;\n"
          "SIR 8 TDI (FE);\n"
          "SDR 32 TDI (00000000) TDO (0A0B0C0D) MASK (0FFFFFFF);\n"
          "SDR 16 TDI (FFFF);\n"
          "SDR 64 TDI (0123456789ABCDEF) SMASK (FFFFFFFFFFFFFFFF);\n"
          "RUNTEST IDLE 100 TCK;\n");
    // A byte-order mark, CR LF line ends and a Ctrl-Z that ends the file inside its second line.
    Write(root_ / "DOS.SVF", "\xEF\xBB\xBFSIR 8 TDI (FE);\r\nSDR 8 TDI (A5);\x1Ajunk\r\nSIR 8 TDI (00);\r\n");
    Write(root_ / "BAD.SVF", "SIR 8 TDI (FE);\nSDR 4 TDI (1F);\n");
    fs::create_symlink("../outside.hex", root_ / "LINK.HEX");
    fs::create_symlink("../outside.svf", root_ / "LINK.SVF");
    // Read as a run reads its package: the links that lead out of it are refused.
    uint64_t budget = orbex::kMaxPackageBytes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = fs::relative(entry.path(), root_).string();
      orbex::FileRead read = orbex::ReadPackageFile(Root(), entry.path().string(), name, budget);
      if (read.result != orbex::FileRead::Result::kRead) continue;
      files_.Add(entry.path().string(), read.bytes, orbex::LineRule::kText);
      files_.Add(entry.path().string(), read.bytes, orbex::LineRule::kEffect);
    }
  }
  ~Package() {
    std::error_code ignored;
    fs::remove_all(top_, ignored);
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  std::string Root() const { return root_.string(); }
  const orbex::PackageFiles& Files() const { return files_; }

 private:
  static void Write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path top_;
  fs::path root_;
  orbex::PackageFiles files_;
};

const Package& ThePackage() {
  static const Package kPackage;
  return kPackage;
}

// Holds the received text, ignores every report and watches what goes to the device.
class BufferHost : public orbex::EngineHost {
 public:
  explicit BufferHost(bool watch_outside) : watch_outside_(watch_outside) {}
  std::string buffer;
  void SendToDevice(std::string_view text) override {
    if (watch_outside_ && text.find(kOutsideMarker) != std::string_view::npos) {
      std::fprintf(stderr, "a file outside the package reached the device: %.*s\n",
                   static_cast<int>(text.size()), text.data());
      std::abort();
    }
  }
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
  void DeviceWritten() override {}

 private:
  bool watch_outside_;
};

// Every reading moves the clock on, so that a short "wait" and the pause before a JTAG play end
// after a step or two.
class SteppingClock final : public orbex::Clock {
 public:
  uint32_t NowMs() const override { return now_ += 500; }

 private:
  mutable uint32_t now_ = 0;
};

// Steps taken after the last reply, for the states that move on without one.
constexpr int kSettleSteps = 3;
constexpr size_t kMaxReplies = 4096;

template <typename EngineType>
void Drive(std::string_view instruction, std::string_view replies, bool watch_outside) {
  const SteppingClock clock;
  EngineType engine(clock);
  BufferHost host(watch_outside);
  engine.SetHost(&host);
  engine.SetUpdateAllowed(true);
  engine.SetFiles(&ThePackage().Files());
  engine.SetFolder(ThePackage().Root() + "/");
  engine.Claim(std::string(instruction));
  for (size_t n = 0; !replies.empty() && n < kMaxReplies; ++n) {
    const size_t end = replies.find('\n');
    host.buffer.append(replies.substr(0, end));
    replies.remove_prefix(end == std::string_view::npos ? replies.size() : end + 1);
    engine.Step();
  }
  for (int i = 0; i < kSettleSteps; ++i) engine.Step();
  engine.SetHost(nullptr);
}

// `upper` is in upper case.
bool ContainsIgnoringCase(std::string_view text, std::string_view upper) {
  const auto same = [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; };
  return std::search(text.begin(), text.end(), upper.begin(), upper.end(), same) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  const std::string_view instruction = text.substr(0, cut);
  const std::string_view replies = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  // The instruction engine sends instruction texts as written: the marker may come from the input.
  const bool watch_outside = !ContainsIgnoringCase(text, kOutsideMarker);
  // As in the run, every engine is offered the instruction and claims only its own.
  Drive<orbex::BootLoaderEngine>(instruction, replies, watch_outside);
  Drive<orbex::InstructionEngine>(instruction, replies, watch_outside);
  Drive<orbex::PsdEngine>(instruction, replies, watch_outside);
  Drive<orbex::JtagEngine>(instruction, replies, watch_outside);
  return 0;
}
