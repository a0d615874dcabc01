/*
 * Reads the program's settings from KEY=value lines and writes them back. LoadParameters fills
 * FParams and passes the values on to the Port menu, the IP dialog and the COM driver, so
 * FIPConfigDlg and FComDriver must already point to their objects. SaveParameters gathers the
 * current choices into the same FParams and rewrites the file from it, so unrelated lines keep
 * their text and order. TakeParam and StoreParam both rely on FindParam to locate a line.
 */
#include "run/Params.h"

#include <cctype>
#include <fstream>
#include <set>

#include "hex/textfile.h"
#include "link/IntegerText.h"
#include "link/ipconfig.h"
#include "run/Utils.h"
#include "run/constante.h"
#include "run/main.h"

namespace orbex {

namespace {

// With no '=' in the line, the result is the entire line, not an empty name.
std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

std::string_view ValueOf(std::string_view line) {
  // Later '=' signs belong to the value: "KEY=x=1" gives "x=1".
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

// Compares byte by byte, so lengths must agree first; the loop then indexes both texts with one
// counter.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace

// Returns the index of the first line with this key in either case, or nullopt. Lines lacking '='
// do not count as parameters.
std::optional<size_t> FindParam(const TParamLines& lines, std::string_view key) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find('=') != std::string::npos && SameText(NameOf(lines[i]), key)) return i;
  return std::nullopt;
}

// Returns a copy, so the result stays valid when the lines change later. An empty value counts as
// missing and yields the fallback.
std::string TakeParam(const TParamLines& lines, std::string_view key, std::string_view fallback) {
  const std::optional<size_t> at = FindParam(lines, key);
  if (at && !ValueOf(lines[*at]).empty()) return std::string(ValueOf(lines[*at]));
  return std::string(fallback);
}

void StoreParam(TParamLines& lines, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  const std::optional<size_t> at = FindParam(lines, key);
  if (at && !ValueOf(lines[*at]).empty())
    lines[*at] = std::move(line);
  else
    lines.push_back(std::move(line));
}

// Finds the device path given for each COM port. Names are upper-cased first, so "com3" and "COM3"
// are the same port and share one entry.
std::map<std::string, std::string> ReadComDevices(const TParamLines& lines) {
  std::map<std::string, std::string> devices;
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    if (line.find('=') == std::string::npos) continue;
    const std::string name = UpperCase(NameOf(line));
    // The length test comes first and guarantees that the port cut out below has at least one
    // character.
    if (name.size() <= ComDeviceKeySuffix.size() || !name.ends_with(ComDeviceKeySuffix)) continue;
    const std::string port = name.substr(0, name.size() - ComDeviceKeySuffix.size());
    if (port.size() < 4 || !port.starts_with("COM")) continue;
    // Every character after "COM" must be a digit; "COM1A" is rejected.
    bool digits = true;
    for (size_t i = 3; i < port.size(); ++i)
      digits = digits && std::isdigit(static_cast<unsigned char>(port[i]));
    // Only well-formed port names reach the set. An empty first line still occupies its port, so a
    // second line for that port does not take effect.
    if (!digits || !seen.insert(port).second || ValueOf(line).empty()) continue;
    devices.emplace(port, std::string(ValueOf(line)));
  }
  return devices;
}

// Opening with trunc empties the existing file at once, so the lines passed in must be the full
// content, not just the changes.
bool WriteParamFile(const std::string& path, const TParamLines& lines) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  for (const std::string& line : lines) file << line << "\r\n";
  file.close();
  // Stream errors stick, so this one test covers every line written above and the flush done by
  // close.
  return !file.fail();
}

}  // namespace orbex

// ---------------------------------------------------------------------------------------------
// The main window's side: the Port menu and the LAN setup dialog restored and saved.

namespace orbex {

namespace {

int32_t ReadPortParam(const std::string& value) {
  // A value that does not read as an integer counts as missing.
  return ReadInteger32Text(value).value_or(DefaultIpPort);
}

// A type outside the three cases is stored as the "none" text, which LoadParameters reads back as
// a serial connection.
std::string_view ConTypeText(tConnectionType type) {
  switch (type) {
    case CON_RS232:
      return ValueRs232;
    case CON_UDP:
      return ValueUdp;
    case CON_TCP:
      return ValueTcp;
    default:
      return ValueNone;
  }
}

}  // namespace

void TMainFich::LoadParameters() {
  std::optional<std::vector<std::string>> lines =
      hex::ReadTextLines(IncludeTrailingDelimiter(FExeDir) + std::string(ParamFileName));
  // The file could not be read: the menu and dialog get defaults and FParams is left untouched.
  if (!lines) {
    Com11.SetChecked(true);
    FIPConfigDlg->SetMode(CON_TCP);
    FIPConfigDlg->SetRemoteAddress(std::string(DefaultRemoteIp));
    FIPConfigDlg->SetRemotePort(DefaultIpPort);
    FIPConfigDlg->SetLocalPort(DefaultIpPort);
    return;
  }
  FParams = std::move(*lines);

  // A missing type defaults to "none" and so leads to the serial branch, as does any text other
  // than UDP or TCP.
  const std::string conType = TakeParam(FParams, KeyConType, ValueNone);
  if (conType == ValueUdp || conType == ValueTcp) {
    LAN1.SetChecked(true);
    FIPConfigDlg->SetMode(conType == ValueUdp ? CON_UDP : CON_TCP);
  } else {
    const std::string port = TakeParam(FParams, KeyComPort, DefaultComPort);
    // Item 1 stays chosen unless one of the names for items 2 to 9 matches exactly.
    int checked = 1;
    for (int n = 2; n <= 9; ++n)
      if (port == ComPortNames[static_cast<size_t>(n - 1)]) checked = n;
    ComItem(checked)->SetChecked(true);
    // The dialog's LAN mode is not kept while the serial connection is chosen.
    FIPConfigDlg->SetMode(CON_TCP);
  }
  FIPConfigDlg->SetRemoteAddress(TakeParam(FParams, KeyRemoteIp, DefaultRemoteIp));
  FIPConfigDlg->SetRemotePort(
      ReadPortParam(TakeParam(FParams, KeyRemotePort, std::to_string(DefaultIpPort))));
  FIPConfigDlg->SetLocalPort(ReadPortParam(TakeParam(FParams, KeyLocalPort, std::to_string(DefaultIpPort))));

  // Merges instead of replacing the map: ports the file does not mention keep the path they had.
  // The driver then receives the merged map.
  for (const auto& [name, path] : ReadComDevices(FParams)) FComDevices[name] = path;
  FComDriver->SetSerialDevicePaths(FComDevices);
}

bool TMainFich::SaveParameters() {
  // The dialog's mode is ignored while LAN1 is unchecked, because it holds a LAN mode even when a
  // serial port is in use.
  const tConnectionType type = LAN1.Checked() ? FIPConfigDlg->Mode() : CON_RS232;
  StoreParam(FParams, KeyConType, ConTypeText(type));
  StoreParam(FParams, KeyComPort, type == CON_RS232 ? SelectedComPort() : std::string(ValueNoPort));
  StoreParam(FParams, KeyRemoteIp, FIPConfigDlg->RemoteAddress());
  StoreParam(FParams, KeyRemotePort, std::to_string(FIPConfigDlg->RemotePort()));
  StoreParam(FParams, KeyLocalPort, std::to_string(FIPConfigDlg->LocalPort()));
  // The result says whether the file was written; FParams holds the new values either way.
  return WriteParamFile(IncludeTrailingDelimiter(FExeDir) + std::string(ParamFileName), FParams);
}

}  // namespace orbex
