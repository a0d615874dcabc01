#include "link/ipconfig.h"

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

TIPConfigDlg::TIPConfigDlg(UserInterface& ui) : FUserInterface(ui) {}

void TIPConfigDlg::SetMode(tConnectionType mode) {
  FMode = mode;
  const bool udp = mode == CON_UDP;
  RBUdpChecked = udp;
  RBTcpChecked = !udp;
  ELocalPort.Enabled = udp;
  ELocalPort.Colour = udp ? TBoxColour::Window : TBoxColour::InactiveCaptionText;
  Changed();
}

void TIPConfigDlg::SetRemoteAddress(const std::string& text) {
  FRemoteAddress = text;
  ERemoteAddr.Text = text;
  Changed();
}

void TIPConfigDlg::SetRemotePort(int32_t port) {
  FRemotePort = port;
  ERemotePort.Text = std::to_string(port);
  Changed();
}

void TIPConfigDlg::SetLocalPort(int32_t port) {
  FLocalPort = port;
  ELocalPort.Text = std::to_string(port);
  Changed();
}

bool TIPConfigDlg::IsValidIp(const std::string& text, std::array<uint8_t, 4>& parts) {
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

void TIPConfigDlg::FormShow() {
  if (FMode != CON_TCP && FMode != CON_UDP) SetMode(CON_TCP);
}

void TIPConfigDlg::BOkClick() {
  const std::optional<int32_t> local = ReadPort(ELocalPort.Text);
  if (!local) {
    FUserInterface.ShowWarning(std::string(MsgChooseLocalPort));
    return;
  }
  // Accepted at once, even when a later check fails.
  SetLocalPort(*local);
  const std::optional<int32_t> remote = ReadPort(ERemotePort.Text);
  if (!remote) {
    FUserInterface.ShowWarning(std::string(MsgChooseRemotePort));
    return;
  }
  std::array<uint8_t, 4> parts{};
  if (!IsValidIp(ERemoteAddr.Text, parts)) {
    FUserInterface.ShowWarning(std::string(MsgRemoteIpNotValid));
    return;
  }
  SetRemotePort(*remote);
  SetRemoteAddress(ERemoteAddr.Text);
  FApplied = true;
  Close();
}

void TIPConfigDlg::BCancelClick() {
  FApplied = false;
  Close();
}

void TIPConfigDlg::Changed() {
  if (OnChange) OnChange();
}

void TIPConfigDlg::Close() {
  if (OnClose) OnClose();
}

}  // namespace orbex
