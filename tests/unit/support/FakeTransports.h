// Fake transports for the device link: they record what the driver opens, closes and sends,
// and let a test deliver received text as if the device had answered.
//
// Use:
//   FakeTransportFactory transports;
//   DeviceLink driver(transports);           // the driver takes one fake of each kind
//   driver.Open({ConnectionType::kSerial, "COM1"}, 9600);
//   driver.SendQuery(2);
//   EXPECT_EQ(transports.serial->written, "?");
//   transports.serial->Receive("DEV32\r\n");  // reaches the driver only while the port is open
//
// The factory keeps plain pointers to the fakes it made; the driver owns them. `responder`, when
// set on a fake, is called with every text sent, from inside the driver's send: a scripted device
// that answers the way a real one does queues its answer there and delivers it (Receive) once the
// driver's call has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/Transports.h"
#include "models/UserInterface.h"

namespace orbex {

class FakeSerialPort : public SerialTransport {
 public:
  void SetPort(std::string name) override { port = std::move(name); }
  void SetDevicePaths(SerialDevicePaths paths) override { device_paths = std::move(paths); }
  void SetBaud(uint32_t rate) override { baud = rate; }
  void SetReceiveHandler(SerialReceiveHandler callback) override { receive_call_back = std::move(callback); }
  void SetFailureHandler(SerialFailureHandler handler) override { failure_handler = std::move(handler); }
  // Throws SerialPortError with the component's text when failOpen is set.
  void Open() override;
  void Close() override;
  bool Opened() const override { return opened; }
  void Write(std::string_view text) override;

  // The device sends data: delivered only while open, as one port event.
  void Receive(const std::string& data);
  // The component reports a failure of the open port.
  void Fail(SerialFailure failure, const std::string& message = "");

  std::string port;
  SerialDevicePaths device_paths;
  uint32_t baud = 0;
  SerialReceiveHandler receive_call_back;
  SerialFailureHandler failure_handler;
  bool opened = false;
  bool fail_open = false;
  int opens = 0;                     // successful opens
  int closes = 0;                    // closes of an open port
  std::vector<uint32_t> open_bauds;  // the rate at each successful open
  std::string written;               // everything written while open
  std::vector<std::string> writes;   // each write while open
  std::function<void(const std::string& text)> responder;
  // Called by Close while the port is still open, as the real one runs the hand-overs it has posted.
  std::function<void()> closing;
};

class FakeUdpSocket : public UdpTransport {
 public:
  struct Datagram {
    std::string address;
    int32_t port = 0;
    std::string data;
  };

  void SetReceiveHandler(ReceiveHandler handler) override { receive_handler = std::move(handler); }
  void SetPeer(UdpPeer p) override { peer = std::move(p); }
  void SetDroppedHandler(DroppedHandler handler) override { dropped_handler = std::move(handler); }
  bool Open(int32_t local_port, std::string& error) override;
  void Close() override;
  bool IsOpen() const override { return open; }
  std::optional<SocketError> Send(const std::string& address, int32_t port, std::string_view data) override;

  // A datagram arrives from the given sender (only while open); only the peer's get through.
  void Receive(const std::string& data, const std::string& address, int32_t port);

  ReceiveHandler receive_handler;
  DroppedHandler dropped_handler;
  UdpPeer peer;
  bool open = false;
  bool fail_open = false;
  int opens = 0;
  int closes = 0;
  int32_t bound_port = 0;
  std::vector<int32_t> open_ports;
  std::vector<Datagram> sent;
  // The next sends fail with these errors, one per send, in order.
  std::deque<SocketError> send_errors;
  std::function<void(const std::string& text)> responder;
};

class FakeTcpSocket : public TcpTransport {
 public:
  struct Attempt {
    std::string address;
    int32_t port = 0;
  };

  void SetHandlers(Handlers h) override { handlers = std::move(h); }
  bool Connect(const std::string& address, int32_t port, std::string& error) override;
  void Close() override;
  bool IsConnected() const override { return connected; }
  std::size_t Read(char* buffer, std::size_t max) override;
  void Send(std::string_view data) override;

  // The attempt under way succeeds: connected, then the connect notification.
  void Accept();
  // The attempt or the connection fails: the error notification.
  void Fail(TcpFailure failure = TcpFailure::kOther);
  // The peer closes the connection: the error notification, as a close by the peer.
  void PeerClose();
  // Data arrives: it waits to be read and the readable notification fires; it fires again
  // while data is left after a read, as the real socket does.
  void Receive(const std::string& data);

  Handlers handlers;
  bool connecting = false;
  bool connected = false;
  bool fail_connect = false;
  int closes = 0;
  std::vector<Attempt> attempts;
  std::string incoming;            // received, not yet read
  std::vector<std::size_t> reads;  // the size of each read that returned data
  std::string sent_data;           // everything sent while connected
  std::vector<std::string> sends;  // each send while connected
  std::function<void(const std::string& text)> responder;
};

class FakeTransportFactory : public TransportFactory {
 public:
  std::unique_ptr<SerialTransport> CreateSerial() override;
  std::unique_ptr<UdpTransport> CreateUdp() override;
  std::unique_ptr<TcpTransport> CreateTcp() override;

  // The fakes last made (owned by the driver that asked for them).
  FakeSerialPort* serial = nullptr;
  FakeUdpSocket* udp = nullptr;
  FakeTcpSocket* tcp = nullptr;
  // Every serial fake made, in order (a station makes one per run).
  std::vector<FakeSerialPort*> serials;
  std::vector<FakeUdpSocket*> udps;
};

// Records the modal things instead of showing them.
class RecordingUserInterface : public UserInterface {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  void ShowDialog(DialogKind kind) override { dialogs.push_back(kind); }

  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<DialogKind> dialogs;
};

}  // namespace orbex
