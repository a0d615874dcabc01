// The device link: the one connection to the device, over a serial port, UDP or TCP, in the
// text-variable mode (numbered device variables queried and set by short commands) or in raw
// mode (texts exchanged unaltered). Everything here runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/LinkSettings.h"
#include "link/Transports.h"
#include "models/UserInterface.h"

namespace orbex {

enum class LinkMode { kVariables = 0, kRaw = 1 };

class DeviceLink;

// Every event is fired with the driver and its Tag.
using LinkEvent = std::function<void(DeviceLink* sender, int32_t nro)>;

// What went wrong with an open link, for the owner to report; the link itself goes on as before
// (a TCP link tries to connect again).
enum class LinkTrouble {
  kClosedByDevice,  // a TCP close or reset by the device, a serial hang-up
  kWriteFailed,     // the system refused bytes to send (detail: its message)
  kRefused,         // a TCP connection attempt was refused (detail: "HOST:PORT")
  kSendFailed,      // a datagram could not be sent; the socket is closed (detail: code and text)
};
using LinkTroubleHandler = std::function<void(LinkTrouble trouble, const std::string& detail)>;

class DeviceLink {
 public:
  // The driver creates one transport of each kind from the factory. The user interface shows
  // the UDP send-error box; without one the error is dropped silently.
  explicit DeviceLink(TransportFactory& transports, UserInterface* ui = nullptr);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }

  // Published properties.
  const std::string& Port() const { return port_; }
  void SetPort(const std::string& name);
  uint32_t BaudRate() const { return baud_rate_; }
  void SetBaudRate(uint32_t rate);
  uint32_t DebugAddress() const { return debug_address_; }
  void SetDebugAddress(uint32_t value) { SendValue(0, value); }
  uint32_t DebugData() const { return debug_data_; }
  void SetDebugData(uint32_t value) { SendValue(1, value); }
  uint32_t DeviceCode() const { return device_code_; }
  uint32_t UpdaterValue() const { return updater_value_; }
  void SetUpdaterValue(uint32_t value) { SendValue(3, value); }
  // Nothing writes these three; they keep their initial values.
  uint32_t DollarValue() const { return dollar_value_; }
  bool HashFlag() const { return hash_flag_; }
  bool QueryAll() const { return query_all_; }
  const std::string& ReceivedString() const { return received_string_; }
  void SetReceivedString(std::string text) { received_string_ = std::move(text); }
  const std::string& SentString() const { return sent_string_; }
  void SetSentString(std::string text) { sent_string_ = std::move(text); }
  ConnectionType Connection() const { return connection_; }
  // Switches the transport. Returns false when the new transport could not be opened (it then
  // stays closed and LastOpenError() tells why); true otherwise, also when nothing was opened.
  // Never throws.
  bool SetConnection(ConnectionType value);
  LinkMode Mode() const { return mode_; }
  void SetMode(LinkMode value) { mode_ = value; }
  int32_t IpLocalPort() const { return ip_local_port_; }
  void SetIpLocalPort(int32_t port);
  int32_t IpRemotePort() const { return ip_remote_port_; }
  void SetIpRemotePort(int32_t port);
  const std::string& IpRemoteAddress() const { return ip_remote_address_; }
  void SetIpRemoteAddress(const std::string& text);

  // Where COM<n> names lead on this machine (COM<n>_DEVICE keys of the parameter file).
  void SetSerialDevicePaths(SerialDevicePaths paths);
  // Why the last failed open failed (the serial component's or the socket's message).
  const std::string& LastOpenError() const { return last_open_error_; }

  // Text-variable mode: the query of variable `index` (0..5), or its set command.
  void SendQuery(int index);
  void SendValue(int index, uint32_t value);
  // Raw mode: sends the text unaltered / hands over everything received since the last take.
  void SendRaw(std::string_view text);
  void TakeRaw(std::string& text);

  // Published events.
  LinkEvent on_debug_address_changed;
  LinkEvent on_debug_data_changed;
  LinkEvent on_device_code_changed;
  LinkEvent on_updater_value_changed;
  LinkEvent on_dollar_value_changed;
  LinkEvent on_hash_flag_changed;  // fired by no operation
  LinkEvent on_query_all_changed;
  LinkEvent on_text_received;
  LinkEvent on_text_sent;
  LinkEvent on_connection_changed;
  LinkEvent on_ip_local_port_changed;
  LinkEvent on_ip_remote_port_changed;
  LinkEvent on_ip_remote_address_changed;
  LinkTroubleHandler on_trouble;

 private:
  void Fire(const LinkEvent& event);
  void Transmit(std::string_view text);
  void Deliver(std::string_view chunk);
  void ParseReceivedText();
  void MatchLine(const std::string& line);

  bool OpenSerial();
  void CloseSerial();
  void SerialReceive(const std::string& data);
  void SerialFailed(SerialFailure failure, const std::string& system_message);
  void Trouble(LinkTrouble trouble, const std::string& detail);

  bool OpenUdp();
  void CloseUdp();
  void UdpReceive(const std::string& data);
  void UdpSend(std::string_view text);

  bool OpenTcp();
  void CloseTcp();
  void TcpConnected();
  void TcpReceive();
  void TcpError(TcpFailure failure);
  void TcpSend(std::string_view text);

  UserInterface* user_interface_;
  int32_t tag_ = 0;
  std::string port_;
  uint32_t baud_rate_ = 9600;
  uint32_t debug_address_ = 0;
  uint32_t debug_data_ = 0;
  uint32_t device_code_ = 0;
  uint32_t updater_value_ = 0;
  uint32_t dollar_value_ = 0;
  bool hash_flag_ = false;
  bool query_all_ = false;
  std::string received_string_;
  std::string sent_string_;
  ConnectionType connection_ = ConnectionType::kNone;
  LinkMode mode_ = LinkMode::kVariables;
  int32_t ip_local_port_ = 10000;
  int32_t ip_remote_port_ = 10500;
  std::string ip_remote_address_ = "192.168.0.10";
  std::string last_open_error_;

  std::string received_text_;
  // Staging area of socket reads and TCP sends: up to 8192 data bytes and a zero byte.
  std::array<char, kSocketChunk + 1> io_buffer_{};
  bool tcp_connecting_ = false;
  std::unique_ptr<SerialTransport> serial_port_;
  std::unique_ptr<UdpTransport> udp_socket_;
  std::unique_ptr<TcpTransport> tcp_socket_;
};

}  // namespace orbex
