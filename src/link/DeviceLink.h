// The device link: the one connection to the device, over a serial port, UDP or TCP, in the
// text-variable mode (numbered device variables queried and set by short commands) or in raw
// mode (texts exchanged unaltered). Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/LinkSettings.h"
#include "link/Transports.h"

namespace orbex {

enum class LinkMode { kVariables = 0, kRaw = 1 };

// What went wrong with an open link, for the owner to report; the link itself goes on as before
// (a TCP link tries to connect again).
enum class LinkTrouble {
  kClosedByDevice,  // a TCP close or reset by the device, a serial hang-up
  kWriteFailed,     // the system refused bytes to send (detail: its message)
  kRefused,         // a TCP connection attempt was refused (detail: "HOST:PORT")
  kSendFailed,      // a datagram could not go out; the socket is closed (detail: code and text)
  kPortFault,       // handling an event of the serial port failed (detail: what failed)
  kOtherUdpPort,    // the device's address sent from another port than the link's (detail: that port)
};
using LinkTroubleHandler = std::function<void(LinkTrouble trouble, const std::string& detail)>;

class DeviceLink {
 public:
  // The link creates one transport of each kind from the factory.
  explicit DeviceLink(TransportFactory& transports);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Closes what is open and opens what the settings name, a serial port at `baud`. False when
  // it could not be opened (it then stays closed, Connection() still names the type and
  // LastOpenError() tells why); true otherwise, also when nothing was opened (type kNone, an
  // empty port name). Never throws.
  bool Open(const LinkSettings& settings, uint32_t baud);
  // Closes every transport; Connection() is kNone afterwards.
  void Close();
  // A serial link closes its port and opens it again at `baud`; false as Open. Any other link
  // is left alone (true).
  bool ReopenSerial(uint32_t baud);

  ConnectionType Connection() const { return connection_; }
  // The serial port name of the last Open.
  const std::string& Port() const { return port_; }
  // Why the last failed open failed (the serial component's or the socket's message).
  const std::string& LastOpenError() const { return last_open_error_; }

  // A TCP link whose connection is not made (refused, or still being tried); false otherwise.
  bool AwaitingConnection() const;

  LinkMode Mode() const { return mode_; }
  void SetMode(LinkMode value) { mode_ = value; }
  // The value of the last "DEV" reply.
  uint32_t DeviceCode() const { return device_code_; }

  // Text-variable mode: the query of variable `index` (0..5), or its set command.
  void SendQuery(int index);
  void SendValue(int index, uint32_t value);
  // Raw mode: sends the text unaltered / hands over everything received since the last take.
  void SendRaw(std::string_view text);
  void TakeRaw(std::string& text);

  // Text received: in raw mode each arrival, in text-variable mode each reply line that matches
  // a variable, before its value is taken. Text sent: each query or set command.
  std::function<void()> on_text_received;
  std::function<void()> on_text_sent;
  LinkTroubleHandler on_trouble;

 private:
  void Fire(const std::function<void()>& event);
  void Transmit(std::string_view text);
  void Deliver(std::string_view chunk);
  void ParseReceivedText();
  void MatchLine(const std::string& line);

  bool OpenSerial();
  void SerialReceive(const std::string& data);
  void SerialFailed(SerialFailure failure, const std::string& system_message);
  void Trouble(LinkTrouble trouble, const std::string& detail);

  bool OpenUdp();
  void UdpReceive(const std::string& data);
  void UdpSend(std::string_view text);

  bool OpenTcp();
  void CloseTcp();
  void TcpConnected();
  void TcpReceive();
  void TcpError(TcpFailure failure);
  void TcpSend(std::string_view text);

  std::string port_;
  ConnectionType connection_ = ConnectionType::kNone;
  LinkMode mode_ = LinkMode::kVariables;
  uint32_t device_code_ = 0;
  int32_t ip_local_port_ = 0;
  int32_t ip_remote_port_ = 0;
  std::string ip_remote_address_;
  std::string last_open_error_;

  std::string received_text_;
  bool tcp_connecting_ = false;
  std::unique_ptr<SerialTransport> serial_port_;
  std::unique_ptr<UdpTransport> udp_socket_;
  std::unique_ptr<TcpTransport> tcp_socket_;
};

}  // namespace orbex
