// The LAN setup dialog's logic: the connection mode, the local UDP port and the device's address
// and port, checked when the user applies them. The Qt dialog is a view of this object: it shows
// the edit boxes and radio buttons below, writes what the user types into the boxes' texts, calls
// the handlers and closes itself when OnClose fires.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/DeviceLink.h"
#include "models/UserInterface.h"

namespace orbex {

inline constexpr std::string_view kMsgChooseLocalPort = "Choose a Local Port <0-65535>";
inline constexpr std::string_view kMsgChooseRemotePort = "Choose a Remote Port <0-65535>";
inline constexpr std::string_view kMsgRemoteIpNotValid = "Remote IP address not Valid";

// The system colours an edit box takes: the normal window colour, or the inactive caption text's grey.
enum class BoxColour { kWindow, kInactiveCaptionText };

struct EditBox {
  std::string text;
  bool enabled = true;
  BoxColour colour = BoxColour::kWindow;
};

class LanSetup {
 public:
  // Warnings go through the user interface as modal warning boxes.
  explicit LanSetup(UserInterface& ui);

  // The accepted values, which the run and the parameter file use.
  ConnectionType Mode() const { return mode_; }
  const std::string& RemoteAddress() const { return remote_address_; }
  int32_t RemotePort() const { return remote_port_; }
  int32_t LocalPort() const { return local_port_; }
  // The last closing was by "Apply" with valid input; cleared by "Cancel".
  bool Applied() const { return applied_; }

  void SetMode(ConnectionType mode);
  void SetRemoteAddress(const std::string& text);
  void SetRemotePort(int32_t port);
  void SetLocalPort(int32_t port);

  // Four parts separated by three dots, each read by the integer text rule and at most 255 as an
  // unsigned 32-bit number. The parts are all 0 when the text is refused.
  static bool IsValidIp(const std::string& text, std::array<uint8_t, 4>& parts);

  void OnShow();
  void OnTcpClicked() { SetMode(ConnectionType::kTcp); }
  void OnUdpClicked() { SetMode(ConnectionType::kUdp); }
  void OnApplyClicked();
  void OnCancelClicked();

  // What the view shows. The view writes the boxes' Text as the user types.
  EditBox local_port_box{"10100"};
  EditBox remote_address_box{"192.168.0.10"};
  EditBox remote_port_box{"10500"};
  bool tcp_checked = false;
  bool udp_checked = false;

  // Fired after the logic changed a box or a radio button.
  std::function<void()> on_change;
  // The dialog is to close ("Apply" with valid input, or "Cancel").
  std::function<void()> on_close;

 private:
  void Changed();
  void Close();

  UserInterface& user_interface_;
  ConnectionType mode_ = ConnectionType::kNone;
  std::string remote_address_;
  int32_t remote_port_ = 0;
  int32_t local_port_ = 0;
  bool applied_ = false;
};

}  // namespace orbex
