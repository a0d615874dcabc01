/*
 * Restores the updater's settings from a text file of KEY=value lines and saves them back.
 * LoadParameters keeps the lines it read in parameters_ and spreads their values over the Port
 * menu, the LAN setup dialog and the serial link, so lan_setup_ and run_ must be set before it is
 * called. SaveParameters goes the other way: it changes its own keys within those same lines and
 * writes the whole list, which lets lines it does not use survive. Both directions find a key
 * through FindParameter.
 */
#include "run/ParameterFile.h"

#include <cctype>
#include <fstream>
#include <set>

#include "hex/TextLines.h"
#include "link/IntegerText.h"
#include "link/LanSetup.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"
#include "run/UpdaterModel.h"

namespace orbex {

namespace {

// A line without '=' comes back whole, because substr accepts npos as a length; callers therefore
// test for '=' first.
std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

std::string_view ValueOf(std::string_view line) {
  // The first '=' splits the line, so "KEY=a=b" has the value "a=b".
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: toupper is undefined for a negative char, which a byte above 127 can be.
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

// The first match wins, and case is ignored. A line without '=' is passed over even when its text
// equals the key.
std::optional<size_t> FindParameter(const ParameterLines& lines, std::string_view key) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find('=') != std::string::npos && SameText(NameOf(lines[i]), key)) return i;
  return std::nullopt;
}

// A key that is present with nothing after its '=' gives the fallback, just like an absent one.
std::string ParameterValue(const ParameterLines& lines, std::string_view key, std::string_view fallback) {
  const std::optional<size_t> at = FindParameter(lines, key);
  if (at && !ValueOf(lines[*at]).empty()) return std::string(ValueOf(lines[*at]));
  return std::string(fallback);
}

void StoreParameter(ParameterLines& lines, std::string_view key, std::string_view value) {
  // The key is written in the caller's spelling, so a replaced line loses the case it had in the
  // file.
  std::string line = std::string(key) + "=" + std::string(value);
  const std::optional<size_t> at = FindParameter(lines, key);
  if (at && !ValueOf(lines[*at]).empty())
    lines[*at] = std::move(line);
  else
    lines.push_back(std::move(line));
}

// Maps upper-case port names to device paths, taken from names made of COM, digits and the suffix.
// Other lines are skipped without an error.
std::map<std::string, std::string> ReadComDevices(const ParameterLines& lines) {
  std::map<std::string, std::string> devices;
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    if (line.find('=') == std::string::npos) continue;
    const std::string name = UpperCase(NameOf(line));
    // A name equal to the suffix alone would leave no port, hence the test for a longer one.
    if (name.size() <= kComDeviceKeySuffix.size() || !name.ends_with(kComDeviceKeySuffix)) continue;
    const std::string port = name.substr(0, name.size() - kComDeviceKeySuffix.size());
    // Four characters are "COM" and at least one more, so the digit loop below always has
    // something to check.
    if (port.size() < 4 || !port.starts_with("COM")) continue;
    bool digits = true;
    for (size_t i = 3; i < port.size(); ++i)
      digits = digits && std::isdigit(static_cast<unsigned char>(port[i]));
    // The order counts: a port is marked as seen before its value is tested, so its first line
    // decides even when empty, and a later line for that port is ignored.
    if (!digits || !seen.insert(port).second || ValueOf(line).empty()) continue;
    devices.emplace(port, std::string(ValueOf(line)));
  }
  return devices;
}

bool WriteParameterFile(const std::string& path, const ParameterLines& lines) {
  // Binary mode keeps the CR LF written below as it is on systems that translate line ends.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  for (const std::string& line : lines) file << line << "\r\n";
  // Closing flushes the buffer, so a write error that shows up only then is still caught by the
  // test below.
  file.close();
  return !file.fail();
}

}  // namespace orbex

// ---------------------------------------------------------------------------------------------
// The main window's side: the Port menu and the LAN setup dialog restored and saved.

namespace orbex {

namespace {

int32_t ReadPortParam(const std::string& value) {
  // A value that does not read as an integer counts as missing.
  return ReadInteger32Text(value).value_or(kDefaultIpPort);
}

std::string_view ConTypeText(ConnectionType type) {
  switch (type) {
    case ConnectionType::kSerial:
      return kValueRs232;
    case ConnectionType::kUdp:
      return kValueUdp;
    case ConnectionType::kTcp:
      return kValueTcp;
    default:
      return kValueNone;
  }
}

}  // namespace

void UpdaterModel::LoadParameters() {
  std::optional<std::vector<std::string>> lines =
      hex::ReadTextLines(WithTrailingSlash(base_folder_) + std::string(kParameterFileName));
  // Without a readable file the defaults are COM 1 and TCP, and parameters_ stays as it was for a
  // later save to add to.
  if (!lines) {
    com1_item.SetChecked(true);
    lan_setup_->SetMode(ConnectionType::kTcp);
    lan_setup_->SetRemoteAddress(std::string(kDefaultRemoteIp));
    lan_setup_->SetRemotePort(kDefaultIpPort);
    lan_setup_->SetLocalPort(kDefaultIpPort);
    return;
  }
  parameters_ = std::move(*lines);

  const std::string con_type = ParameterValue(parameters_, kKeyConType, kValueNone);
  // Values are compared with their case, unlike keys. Anything but the UDP and TCP texts selects a
  // serial port.
  if (con_type == kValueUdp || con_type == kValueTcp) {
    lan_item.SetChecked(true);
    lan_setup_->SetMode(con_type == kValueUdp ? ConnectionType::kUdp : ConnectionType::kTcp);
  } else {
    const std::string port = ParameterValue(parameters_, kKeyComPort, kDefaultComPort);
    // Starting at 1 makes an unknown port name fall back to the first item. The names count from
    // 0, so item 3 is compared with entry 2.
    int checked = 1;
    for (int n = 2; n <= 9; ++n)
      if (port == kComPortNames[static_cast<size_t>(n - 1)]) checked = n;
    ComItem(checked)->SetChecked(true);
    // The dialog's LAN mode is not kept while the serial connection is chosen.
    lan_setup_->SetMode(ConnectionType::kTcp);
  }
  lan_setup_->SetRemoteAddress(ParameterValue(parameters_, kKeyRemoteIp, kDefaultRemoteIp));
  lan_setup_->SetRemotePort(
      ReadPortParam(ParameterValue(parameters_, kKeyRemotePort, std::to_string(kDefaultIpPort))));
  lan_setup_->SetLocalPort(
      ReadPortParam(ParameterValue(parameters_, kKeyLocalPort, std::to_string(kDefaultIpPort))));

  // A path from the file replaces one already held for the same port; entries for other ports
  // stay.
  for (const auto& [name, path] : ReadComDevices(parameters_)) com_devices_[name] = path;
  run_->Link().SetSerialDevicePaths(com_devices_);
}

bool UpdaterModel::SaveParameters() {
  // The dialog's mode counts only while the LAN item is checked, since LoadParameters sets it to
  // TCP for serial connections too.
  const ConnectionType type = lan_item.Checked() ? lan_setup_->Mode() : ConnectionType::kSerial;
  StoreParameter(parameters_, kKeyConType, ConTypeText(type));
  // With a LAN connection the selected COM port is not stored; the key gets the "no port" value
  // instead.
  StoreParameter(parameters_, kKeyComPort,
                 type == ConnectionType::kSerial ? SelectedComPort() : std::string(kValueNoPort));
  StoreParameter(parameters_, kKeyRemoteIp, lan_setup_->RemoteAddress());
  StoreParameter(parameters_, kKeyRemotePort, std::to_string(lan_setup_->RemotePort()));
  StoreParameter(parameters_, kKeyLocalPort, std::to_string(lan_setup_->LocalPort()));
  return WriteParameterFile(WithTrailingSlash(base_folder_) + std::string(kParameterFileName), parameters_);
}

}  // namespace orbex
