#include "link/DeviceLink.h"

#include <array>
#include <exception>

#include "link/IntegerText.h"

namespace orbex {
namespace {

struct VariableRow {
  std::string_view command;
  std::string_view reply;
};

// Indexed by the variable numbers of SendQuery and SendValue. No reply token is a prefix of
// another, so a line matches at most one row.
constexpr std::array<VariableRow, 6> kVariables{{
    {"@", "ADBG"},
    {">", "DDBG"},
    {"?", "DEV"},
    {"yU", "UPD"},
    {"$", "$"},
    {"#", "#"},
}};

// The row of the device code's reply, "DEV".
constexpr size_t kDeviceCodeRow = 2;

// Without a line end, the text kept for the next arrival.
constexpr size_t kMaxTail = 10;

// A readable TCP socket holds at most kTcpReadBuffer bytes: this many chunks drain it, and a
// socket that keeps filling is announced again rather than read for ever.
constexpr int kMaxChunksPerRead = static_cast<int>(kTcpReadBuffer / kSocketChunk) + 1;

}  // namespace

DeviceLink::DeviceLink(TransportFactory& transports)
    : serial_port_(transports.CreateSerial()),
      udp_socket_(transports.CreateUdp()),
      tcp_socket_(transports.CreateTcp()) {
  serial_port_->SetReceiveHandler([this](const std::string& data) { SerialReceive(data); });
  serial_port_->SetFailureHandler(
      [this](SerialFailure failure, const std::string& message) { SerialFailed(failure, message); });
  udp_socket_->SetReceiveHandler(
      [this](const std::string& data, const std::string&, int32_t) { UdpReceive(data); });
  // Set, though the link has no use for it, so that a wrapping transport can report the drops.
  // The device's own address on another port is most likely the device, set up otherwise.
  udp_socket_->SetDroppedHandler([this](const std::string& address, int32_t port, std::size_t) {
    if (connection_ == ConnectionType::kUdp && address == ip_remote_address_ && port != ip_remote_port_)
      Trouble(LinkTrouble::kOtherUdpPort, std::to_string(port));
  });
  tcp_socket_->SetHandlers({[this] { TcpConnected(); }, [this] { TcpReceive(); },
                            [this](TcpFailure failure) { TcpError(failure); }});
}

DeviceLink::~DeviceLink() { Close(); }

void DeviceLink::Fire(const std::function<void()>& event) {
  if (event) event();
}

void DeviceLink::Trouble(LinkTrouble trouble, const std::string& detail) {
  if (on_trouble) on_trouble(trouble, detail);
}

// --- text-variable mode and raw mode ---

void DeviceLink::SendQuery(int index) {
  if (mode_ != LinkMode::kVariables || index < 0 || index >= static_cast<int>(kVariables.size())) return;
  const std::string command(kVariables[index].command);
  Transmit(command);
  Fire(on_text_sent);
}

void DeviceLink::SendValue(int index, uint32_t value) {
  if (mode_ != LinkMode::kVariables || index < 0 || index >= static_cast<int>(kVariables.size())) return;
  const std::string command = std::to_string(value) + std::string(kVariables[index].command);
  Transmit(command);
  Fire(on_text_sent);
}

void DeviceLink::SendRaw(std::string_view text) {
  if (mode_ == LinkMode::kRaw) Transmit(text);
}

void DeviceLink::TakeRaw(std::string& text) {
  if (mode_ != LinkMode::kRaw) return;
  text = std::move(received_text_);
  received_text_.clear();
}

void DeviceLink::Transmit(std::string_view text) {
  switch (connection_) {
    case ConnectionType::kNone:
      break;
    case ConnectionType::kSerial:
      serial_port_->Write(text);
      break;
    case ConnectionType::kUdp:
      UdpSend(text);
      break;
    case ConnectionType::kTcp:
      TcpSend(text);
      break;
  }
}

void DeviceLink::Deliver(std::string_view chunk) {
  received_text_.append(chunk);
  if (mode_ == LinkMode::kVariables) {
    ParseReceivedText();
  } else {
    Fire(on_text_received);
  }
}

void DeviceLink::ParseReceivedText() {
  size_t end = received_text_.find("\r\n");
  while (end != std::string::npos || received_text_.size() > kMaxTail) {
    if (end == std::string::npos) {
      received_text_.erase(0, received_text_.size() - kMaxTail);
    } else {
      std::string line = received_text_.substr(0, end);
      received_text_.erase(0, end + 2);
      // Handlers may send and write properties here, between two lines.
      MatchLine(line);
    }
    end = received_text_.find("\r\n");
  }
}

void DeviceLink::MatchLine(const std::string& line) {
  for (size_t row = 0; row < kVariables.size(); ++row) {
    const std::string_view token = kVariables[row].reply;
    if (line.compare(0, token.size(), token) != 0) continue;
    uint32_t value = 0;
    if (line.size() > token.size()) {
      const auto read = ReadIntegerText(std::string_view(line).substr(token.size()));
      if (!read) continue;
      value = static_cast<uint32_t>(static_cast<uint64_t>(*read));
    }
    // The run reads the variable's previous value in its OnTextReceived handler.
    Fire(on_text_received);
    if (row == kDeviceCodeRow) device_code_ = value;
    return;
  }
}

// --- transports ---

bool DeviceLink::Open(const LinkSettings& settings, uint32_t baud) {
  Close();
  connection_ = settings.type;
  port_ = settings.serial_port;
  ip_local_port_ = settings.local_port;
  ip_remote_port_ = settings.remote_port;
  ip_remote_address_ = settings.remote_address;
  switch (connection_) {
    case ConnectionType::kNone:
      return true;
    case ConnectionType::kSerial:
      serial_port_->SetDevicePaths(settings.com_devices);
      serial_port_->SetPort(port_);
      serial_port_->SetBaud(baud);
      return OpenSerial();
    case ConnectionType::kUdp:
      udp_socket_->SetPeer({ip_remote_address_, ip_remote_port_});
      return OpenUdp();
    case ConnectionType::kTcp:
      return OpenTcp();
  }
  return true;
}

void DeviceLink::Close() {
  // What the serial port still hands over while it closes reaches the link as before.
  serial_port_->Close();
  udp_socket_->Close();
  CloseTcp();
  connection_ = ConnectionType::kNone;
}

bool DeviceLink::ReopenSerial(uint32_t baud) {
  if (connection_ != ConnectionType::kSerial) return true;
  Close();
  connection_ = ConnectionType::kSerial;
  serial_port_->SetBaud(baud);
  return OpenSerial();
}

bool DeviceLink::OpenSerial() {
  if (port_.empty()) return true;
  try {
    serial_port_->Open();
    return true;
  } catch (const std::exception& e) {
    last_open_error_ = e.what();
  } catch (...) {
    last_open_error_ = "cannot open " + port_;
  }
  return false;
}

void DeviceLink::SerialReceive(const std::string& data) {
  if (connection_ == ConnectionType::kSerial) Deliver(data);
}

void DeviceLink::SerialFailed(SerialFailure failure, const std::string& system_message) {
  if (connection_ != ConnectionType::kSerial) return;
  switch (failure) {
    case SerialFailure::kHangUp:
      Trouble(LinkTrouble::kClosedByDevice, "");
      break;
    case SerialFailure::kWriteError:
      Trouble(LinkTrouble::kWriteFailed, system_message);
      break;
    case SerialFailure::kHandlerFailed:
      Trouble(LinkTrouble::kPortFault, system_message);
      break;
  }
}

// UDP

bool DeviceLink::OpenUdp() {
  if (udp_socket_->IsOpen()) return true;
  try {
    std::string error;
    if (udp_socket_->Open(ip_local_port_, error)) return true;
    last_open_error_ = "UDP port " + std::to_string(ip_local_port_) + ": " + error;
  } catch (const std::exception& e) {
    last_open_error_ = e.what();
  } catch (...) {
    last_open_error_ = "cannot open the UDP socket";
  }
  udp_socket_->Close();
  return false;
}

void DeviceLink::UdpReceive(const std::string& data) {
  if (connection_ != ConnectionType::kUdp) return;
  // The device's texts are bytes: a zero byte is input like any other.
  Deliver(std::string_view(data).substr(0, kSocketChunk));
}

void DeviceLink::UdpSend(std::string_view text) {
  if (!udp_socket_->IsOpen()) return;
  const auto error = udp_socket_->Send(ip_remote_address_, ip_remote_port_, text);
  if (!error) return;
  // The socket stays closed, so later sends are dropped without a further report until it reopens.
  udp_socket_->Close();
  Trouble(LinkTrouble::kSendFailed, "Socket Error # " + std::to_string(error->code) + "\r\n" + error->text);
}

// TCP

bool DeviceLink::OpenTcp() {
  if (tcp_socket_->IsConnected() || tcp_connecting_) return true;
  tcp_connecting_ = true;
  try {
    std::string error;
    if (tcp_socket_->Connect(ip_remote_address_, ip_remote_port_, error)) return true;
    last_open_error_ = ip_remote_address_ + ":" + std::to_string(ip_remote_port_) + ": " + error;
  } catch (const std::exception& e) {
    last_open_error_ = e.what();
  } catch (...) {
    last_open_error_ = "cannot start a TCP connection";
  }
  // tcp_connecting_ stays set until the next CloseTcp.
  tcp_socket_->Close();
  return false;
}

void DeviceLink::CloseTcp() {
  tcp_connecting_ = false;
  tcp_socket_->Close();
}

void DeviceLink::TcpConnected() { tcp_connecting_ = false; }

bool DeviceLink::AwaitingConnection() const {
  return connection_ == ConnectionType::kTcp && !tcp_socket_->IsConnected();
}

void DeviceLink::TcpReceive() {
  if (connection_ != ConnectionType::kTcp) return;
  // Everything readable is taken, a chunk at a time, so that nothing piles up in the socket; a
  // handler may close the link between two chunks.
  std::string data(kSocketChunk, '\0');
  for (int chunks = 0; chunks < kMaxChunksPerRead && connection_ == ConnectionType::kTcp; ++chunks) {
    const size_t got = tcp_socket_->Read(data.data(), data.size());
    if (got == 0) return;
    Deliver(std::string_view(data).substr(0, got));
  }
}

void DeviceLink::TcpError(TcpFailure failure) {
  // Every failure is answered by a new attempt while the type asks for TCP; the owner hears why.
  CloseTcp();
  if (connection_ != ConnectionType::kTcp) return;
  OpenTcp();
  if (failure == TcpFailure::kRefused)
    Trouble(LinkTrouble::kRefused, ip_remote_address_ + ":" + std::to_string(ip_remote_port_));
  else if (failure == TcpFailure::kClosedByPeer)
    Trouble(LinkTrouble::kClosedByDevice, "");
}

void DeviceLink::TcpSend(std::string_view text) {
  // Longer texts go out whole, a chunk at a time.
  while (!text.empty() && tcp_socket_->IsConnected()) {
    const std::string_view chunk = text.substr(0, kSocketChunk);
    tcp_socket_->Send(chunk);
    text.remove_prefix(chunk.size());
  }
}

}  // namespace orbex
