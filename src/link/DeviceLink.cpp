#include "link/DeviceLink.h"

#include <algorithm>
#include <cstring>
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

// Without a line end, the text kept for the next arrival.
constexpr size_t kMaxTail = 10;

}  // namespace

DeviceLink::DeviceLink(TransportFactory& transports, UserInterface* ui)
    : FUserInterface(ui),
      serial_port_(transports.CreateSerial()),
      FUdpSocket(transports.CreateUdp()),
      FTcpSocket(transports.CreateTcp()) {
  serial_port_->SetReceiveMode(ReceiveMode::kRaw);
  serial_port_->SetReceiveHandler([this](const std::string& data) { SerialReceive(data); });
  serial_port_->SetBaud(FBaudRate);
  serial_port_->SetPort(FPort);
  FUdpSocket->SetReceiveHandler([this](const std::string& data, const std::string& address, int32_t port) {
    UdpReceive(data, address, port);
  });
  FTcpSocket->SetHandlers({[this] { TcpConnected(); }, [this] { TcpReceive(); }, [this] { TcpError(); }});
}

DeviceLink::~DeviceLink() {
  CloseSerial();
  CloseUdp();
  CloseTcp();
}

void DeviceLink::Fire(const LinkEvent& event) {
  if (event) event(this, FTag);
}

// --- text-variable mode and raw mode ---

void DeviceLink::SendQuery(int index) {
  if (mode_ != LinkMode::kVariables || index < 0 || index >= static_cast<int>(kVariables.size())) return;
  const std::string command(kVariables[index].command);
  Transmit(command);
  FSentString = command;
  Fire(OnTextSent);
}

void DeviceLink::SendValue(int index, uint32_t value) {
  if (mode_ != LinkMode::kVariables || index < 0 || index >= static_cast<int>(kVariables.size())) return;
  const std::string command = std::to_string(value) + std::string(kVariables[index].command);
  Transmit(command);
  FSentString = command;
  Fire(OnTextSent);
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
    Fire(OnTextReceived);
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
    FReceivedString = line;
    // The run reads the variable's previous value in its OnTextReceived handler.
    Fire(OnTextReceived);
    switch (row) {
      case 0:
        debug_address_ = value;
        Fire(OnDebugAddressChanged);
        break;
      case 1:
        debug_data_ = value;
        Fire(OnDebugDataChanged);
        break;
      case 2:
        device_code_ = value;
        Fire(OnDeviceCodeChanged);
        break;
      case 3:
        updater_value_ = value;
        Fire(OnUpdaterValueChanged);
        break;
      case 4:
        Fire(OnDollarValueChanged);
        break;
      default:
        Fire(OnQueryAllChanged);
        break;
    }
    return;
  }
}

// --- transports ---

bool DeviceLink::SetConnection(ConnectionType value) {
  bool opened = true;
  if (value != connection_) {
    switch (connection_) {
      case ConnectionType::kNone:
        break;
      case ConnectionType::kSerial:
        CloseSerial();
        break;
      case ConnectionType::kUdp:
        CloseUdp();
        break;
      case ConnectionType::kTcp:
        CloseTcp();
        break;
    }
    connection_ = value;
    switch (value) {
      case ConnectionType::kNone:
        CloseSerial();
        CloseUdp();
        CloseTcp();
        break;
      case ConnectionType::kSerial:
        opened = OpenSerial();
        break;
      case ConnectionType::kUdp:
        opened = OpenUdp();
        break;
      case ConnectionType::kTcp:
        opened = OpenTcp();
        break;
    }
  }
  Fire(OnConnectionChanged);
  return opened;
}

void DeviceLink::SetSerialDevicePaths(SerialDevicePaths paths) { serial_port_->SetDevicePaths(std::move(paths)); }

bool DeviceLink::OpenSerial() {
  if (FPort.empty()) return true;
  try {
    serial_port_->Open();
    return true;
  } catch (const std::exception& e) {
    FLastOpenError = e.what();
  } catch (...) {
    FLastOpenError = "cannot open " + FPort;
  }
  return false;
}

void DeviceLink::CloseSerial() { serial_port_->Close(); }

void DeviceLink::SetPort(const std::string& name) {
  if (serial_port_->Opened()) CloseSerial();
  FPort = name;
  serial_port_->SetPort(name);
  if (connection_ == ConnectionType::kSerial) OpenSerial();
}

void DeviceLink::SetBaudRate(uint32_t rate) {
  if (serial_port_->Opened()) CloseSerial();
  FBaudRate = rate;
  serial_port_->SetBaud(rate);
  if (connection_ == ConnectionType::kSerial) OpenSerial();
}

void DeviceLink::SerialReceive(const std::string& data) {
  if (connection_ == ConnectionType::kSerial) Deliver(data);
}

// UDP

bool DeviceLink::OpenUdp() {
  if (FUdpSocket->IsOpen()) return true;
  try {
    std::string error;
    if (FUdpSocket->Open(FIpLocalPort, error)) return true;
    FLastOpenError = "UDP port " + std::to_string(FIpLocalPort) + ": " + error;
  } catch (const std::exception& e) {
    FLastOpenError = e.what();
  } catch (...) {
    FLastOpenError = "cannot open the UDP socket";
  }
  FUdpSocket->Close();
  return false;
}

void DeviceLink::CloseUdp() { FUdpSocket->Close(); }

void DeviceLink::UdpReceive(const std::string& data, const std::string& senderAddress, int32_t senderPort) {
  if (connection_ != ConnectionType::kUdp || senderAddress != FIpRemoteAddress || senderPort != FIpRemotePort) return;
  const size_t count = std::min(data.size(), kSocketChunk);
  std::memcpy(FIoBuffer.data(), data.data(), count);
  FIoBuffer[count] = '\0';
  // The device's texts end at the first zero byte.
  Deliver(std::string_view(FIoBuffer.data(), std::strlen(FIoBuffer.data())));
}

void DeviceLink::UdpSend(std::string_view text) {
  if (!FUdpSocket->IsOpen()) return;
  const auto error = FUdpSocket->Send(FIpRemoteAddress, FIpRemotePort, text);
  if (!error) return;
  // The socket stays closed, so later sends are dropped without a further box until it reopens.
  CloseUdp();
  if (FUserInterface) {
    FUserInterface->ShowError("Socket Error # " + std::to_string(error->code) + "\r\n" + error->text);
  }
}

void DeviceLink::SetIpLocalPort(int32_t port) {
  if (connection_ == ConnectionType::kUdp) CloseUdp();
  FIpLocalPort = port;
  if (connection_ == ConnectionType::kUdp) OpenUdp();
  Fire(OnIpLocalPortChanged);
}

void DeviceLink::SetIpRemotePort(int32_t port) {
  if (port != FIpRemotePort) {
    if (connection_ == ConnectionType::kUdp) {
      CloseUdp();
      OpenUdp();
    }
    if (connection_ == ConnectionType::kTcp) CloseTcp();
    FIpRemotePort = port;
    if (connection_ == ConnectionType::kTcp) OpenTcp();
  }
  Fire(OnIpRemotePortChanged);
}

void DeviceLink::SetIpRemoteAddress(const std::string& text) {
  if (text != FIpRemoteAddress) {
    if (connection_ == ConnectionType::kUdp) {
      CloseUdp();
      OpenUdp();
    }
    if (connection_ == ConnectionType::kTcp) CloseTcp();
    FIpRemoteAddress = text;
    if (connection_ == ConnectionType::kTcp) OpenTcp();
  }
  Fire(OnIpRemoteAddressChanged);
}

// TCP

bool DeviceLink::OpenTcp() {
  if (FTcpSocket->IsConnected() || FTcpConnecting) return true;
  FTcpConnecting = true;
  try {
    std::string error;
    if (FTcpSocket->Connect(FIpRemoteAddress, FIpRemotePort, error)) return true;
    FLastOpenError = FIpRemoteAddress + ":" + std::to_string(FIpRemotePort) + ": " + error;
  } catch (const std::exception& e) {
    FLastOpenError = e.what();
  } catch (...) {
    FLastOpenError = "cannot start a TCP connection";
  }
  // FTcpConnecting stays set until the next CloseTcp.
  FTcpSocket->Close();
  return false;
}

void DeviceLink::CloseTcp() {
  FTcpConnecting = false;
  FTcpSocket->Close();
}

void DeviceLink::TcpConnected() { FTcpConnecting = false; }

void DeviceLink::TcpReceive() {
  if (connection_ != ConnectionType::kTcp) return;
  const size_t count = FTcpSocket->Read(FIoBuffer.data(), kSocketChunk);
  if (count == 0) return;
  FIoBuffer[count] = '\0';
  Deliver(std::string_view(FIoBuffer.data(), std::strlen(FIoBuffer.data())));
}

void DeviceLink::TcpError() {
  // Every failure is answered by a new attempt while the type asks for TCP; nothing is shown.
  CloseTcp();
  if (connection_ == ConnectionType::kTcp) OpenTcp();
}

void DeviceLink::TcpSend(std::string_view text) {
  // Longer texts go out whole, one staging area at a time.
  while (!text.empty() && FTcpSocket->IsConnected()) {
    const size_t count = std::min(text.size(), kSocketChunk);
    std::memcpy(FIoBuffer.data(), text.data(), count);
    FIoBuffer[count] = '\0';
    FTcpSocket->Send(std::string_view(FIoBuffer.data(), count));
    text.remove_prefix(count);
  }
}

}  // namespace orbex
