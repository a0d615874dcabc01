/*
 * Writes the state of a simulated device and its link as plain text files in one folder.
 * WriteStateDir gathers each group of values into lines and hands them to a common line writer,
 * and memory images first become Intel HEX records. A failed file does not stop the later ones;
 * the failures are gathered into a single error text.
 */
#include "state_dump.h"

#include <filesystem>
#include <fstream>

#include "hex/IntelHex.h"

namespace orbex::devsim {

namespace {

constexpr size_t kRow = 16;

// An existing file is replaced. A path that cannot be opened leaves the stream failed, so the
// result is false and nothing is written.
bool WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
  return static_cast<bool>(out);
}

}  // namespace

std::vector<std::string> ImageToHexLines(const MemoryImage& image) {
  std::vector<std::string> lines;
  // The inner loop reads a full row without a bounds check, so the image size must be a multiple
  // of kRow. In a 64 KB image the last base is 0xFFF0, which still fits the record's 16-bit
  // address.
  for (size_t base = 0; base < image.size(); base += kRow) {
    bool used = false;
    std::string data;
    for (size_t k = 0; k < kRow; ++k) {
      used = used || image[base + k] != 0xFF;
      data += hex::ByteToHex(image[base + k]);
    }
    // One byte other than 0xFF keeps the whole row, its 0xFF bytes included; an image of nothing
    // but 0xFF gives the end record alone.
    if (used) lines.push_back(hex::BuildHexRecord(0x00, static_cast<uint16_t>(base), data));
  }
  lines.emplace_back(hex::kEndRecord);
  return lines;
}

std::string WriteStateDir(const std::string& dir, const Device& device,
                          const std::vector<std::pair<std::string, int>>& speeds, const LinkCounters& link) {
  namespace fs = std::filesystem;
  // With an error_code the call reports failure here instead of throwing; a folder that already
  // exists is no error.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "cannot create the state folder " + dir + ": " + ec.message();
  const fs::path base(dir);
  bool ok = true;
  // Unlike &&, the &= still calls WriteLines after an earlier failure, so every file is attempted.
  if (device.BootProgrammed()) ok &= WriteLines(base / "boot.hex", ImageToHexLines(device.BootImage()));
  for (size_t n = 0; n < kPsdBanks; ++n)
    if (device.BankProgrammed(n))
      ok &= WriteLines(base / ("psd" + std::to_string(n) + ".hex"), ImageToHexLines(device.Bank(n)));
  std::vector<std::string> versions;
  for (const auto& [command, text] : device.VersionsWritten()) versions.push_back(command + " " + text);
  ok &= WriteLines(base / "versions.txt", versions);
  ok &= WriteLines(base / "jtag_trace.txt", device.JtagTrace());
  std::vector<std::string> speed_lines;
  for (const auto& [phase, speed] : speeds) speed_lines.push_back(phase + " " + std::to_string(speed));
  ok &= WriteLines(base / "speeds.txt", speed_lines);
  const DeviceCounters& c = device.Counters();
  ok &= WriteLines(
      base / "counters.txt",
      {"exchanges " + std::to_string(c.exchanges), "lines " + std::to_string(c.lines),
       "retries " + std::to_string(c.retries), "refusals " + std::to_string(c.refusals),
       "unknown " + std::to_string(c.unknown), "tdo_replies " + std::to_string(c.tdo_replies),
       "tdo_resends " + std::to_string(c.tdo_resends), "bytes_in " + std::to_string(link.bytes_in),
       "bytes_out " + std::to_string(link.bytes_out), "sessions " + std::to_string(link.sessions),
       "suppressed " + std::to_string(link.suppressed), "garbage " + std::to_string(link.garbage)});
  return ok ? "" : "cannot write the state files in " + dir;
}

}  // namespace orbex::devsim
