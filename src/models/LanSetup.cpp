#include "models/LanSetup.h"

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

LanSetup::LanSetup(UserInterface& ui) : user_interface_(ui) {}

void LanSetup::SetMode(ConnectionType mode) {
  mode_ = mode;
  const bool udp = mode == ConnectionType::kUdp;
  udp_checked = udp;
  tcp_checked = !udp;
  local_port_box.enabled = udp;
  local_port_box.colour = udp ? BoxColour::kWindow : BoxColour::kInactiveCaptionText;
  Changed();
}

void LanSetup::SetRemoteAddress(const std::string& text) {
  remote_address_ = text;
  remote_address_box.text = text;
  Changed();
}

void LanSetup::SetRemotePort(int32_t port) {
  remote_port_ = port;
  remote_port_box.text = std::to_string(port);
  Changed();
}

void LanSetup::SetLocalPort(int32_t port) {
  local_port_ = port;
  local_port_box.text = std::to_string(port);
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
  if (mode_ != ConnectionType::kTcp && mode_ != ConnectionType::kUdp) SetMode(ConnectionType::kTcp);
}

void LanSetup::OnApplyClicked() {
  const std::optional<int32_t> local = ReadPort(local_port_box.text);
  if (!local) {
    user_interface_.ShowWarning(std::string(kMsgChooseLocalPort));
    return;
  }
  // Accepted at once, even when a later check fails.
  SetLocalPort(*local);
  const std::optional<int32_t> remote = ReadPort(remote_port_box.text);
  if (!remote) {
    user_interface_.ShowWarning(std::string(kMsgChooseRemotePort));
    return;
  }
  std::array<uint8_t, 4> parts{};
  if (!IsValidIp(remote_address_box.text, parts)) {
    user_interface_.ShowWarning(std::string(kMsgRemoteIpNotValid));
    return;
  }
  SetRemotePort(*remote);
  SetRemoteAddress(remote_address_box.text);
  applied_ = true;
  Close();
}

void LanSetup::OnCancelClicked() {
  applied_ = false;
  Close();
}

void LanSetup::Changed() {
  if (on_change) on_change();
}

void LanSetup::Close() {
  if (on_close) on_close();
}

}  // namespace orbex
