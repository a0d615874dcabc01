#include "link/LanSetup.h"

#include "link/IntegerText.h"

namespace orbex {

namespace {

// A port typed into a box: an integer of the 32-bit rule within 0..65535.
std::optional<int32_t> ReadPort(const std::string& text) {
  const std::optional<int32_t> value = ReadInteger32Text(text);
  if (!value || *value < 0 || *value > 65535) return std::nullopt;
  return value;
}

// One part of an address: read by the general rule; its low 32 bits, unsigned, at most 255.
std::optional<uint8_t> ReadIpPart(std::string_view text) {
  const std::optional<int64_t> value = ReadIntegerText(text);
  if (!value) return std::nullopt;
  const auto low = static_cast<uint32_t>(static_cast<uint64_t>(*value));
  if (low > 255) return std::nullopt;
  return static_cast<uint8_t>(low);
}

}  // namespace

LanSetup::LanSetup(UserInterface& ui) : FUserInterface(ui) {}

void LanSetup::SetMode(ConnectionType mode) {
  FMode = mode;
  const bool udp = mode == ConnectionType::kUdp;
  UdpChecked = udp;
  TcpChecked = !udp;
  LocalPortBox.Enabled = udp;
  LocalPortBox.Colour = udp ? BoxColour::Window : BoxColour::InactiveCaptionText;
  Changed();
}

void LanSetup::SetRemoteAddress(const std::string& text) {
  FRemoteAddress = text;
  RemoteAddressBox.Text = text;
  Changed();
}

void LanSetup::SetRemotePort(int32_t port) {
  FRemotePort = port;
  RemotePortBox.Text = std::to_string(port);
  Changed();
}

void LanSetup::SetLocalPort(int32_t port) {
  FLocalPort = port;
  LocalPortBox.Text = std::to_string(port);
  Changed();
}

bool LanSetup::IsValidIp(const std::string& text, std::array<uint8_t, 4>& parts) {
  parts = {0, 0, 0, 0};
  std::array<uint8_t, 4> read{};
  std::string_view rest = text;
  for (size_t i = 0; i < 4; ++i) {
    const size_t dot = rest.find('.');
    // The first three parts end at a dot; the fourth is the rest and may hold none.
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    const std::optional<uint8_t> part = ReadIpPart(rest.substr(0, dot));
    if (!part) return false;
    read[i] = *part;
    if (i < 3) rest.remove_prefix(dot + 1);
  }
  parts = read;
  return true;
}

void LanSetup::OnShow() {
  if (FMode != ConnectionType::kTcp && FMode != ConnectionType::kUdp) SetMode(ConnectionType::kTcp);
}

void LanSetup::OnApplyClicked() {
  const std::optional<int32_t> local = ReadPort(LocalPortBox.Text);
  if (!local) {
    FUserInterface.ShowWarning(std::string(MsgChooseLocalPort));
    return;
  }
  // Accepted at once, even when a later check fails.
  SetLocalPort(*local);
  const std::optional<int32_t> remote = ReadPort(RemotePortBox.Text);
  if (!remote) {
    FUserInterface.ShowWarning(std::string(MsgChooseRemotePort));
    return;
  }
  std::array<uint8_t, 4> parts{};
  if (!IsValidIp(RemoteAddressBox.Text, parts)) {
    FUserInterface.ShowWarning(std::string(MsgRemoteIpNotValid));
    return;
  }
  SetRemotePort(*remote);
  SetRemoteAddress(RemoteAddressBox.Text);
  FApplied = true;
  Close();
}

void LanSetup::OnCancelClicked() {
  FApplied = false;
  Close();
}

void LanSetup::Changed() {
  if (OnChange) OnChange();
}

void LanSetup::Close() {
  if (OnClose) OnClose();
}

}  // namespace orbex
