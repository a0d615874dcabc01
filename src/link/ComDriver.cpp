/*
 * Keeps one device link alive over a serial port, UDP or TCP, with FConType choosing which
 * transport sends and whose arrivals count. Outgoing commands pass from SendQuery, SendValue or
 * SendRaw through Transmit to the active transport. Arrivals come in by callback, pass a check of
 * the type and gather in FRecText through Deliver. In text-variable mode that text is cut into
 * lines, and a line matching kVariables updates a field and fires its events; in raw mode it waits
 * for TakeRaw. Property writes close and reopen the active transport where the new value requires
 * it.
 */
#include "link/ComDriver.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "link/IntegerText.h"

namespace orbex {
namespace {

// The command text goes to the device; the reply token is what the device's answering line must
// begin with.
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

TComDriver::TComDriver(TransportFactory& transports, UserInterface* ui)
    : FUserInterface(ui),
      FComPort(transports.CreateSerial()),
      FUdpSocket(transports.CreateUdp()),
      FTcpSocket(transports.CreateTcp()) {
  // The callbacks capture this, so the driver must stay at one address while its transports live.
  // Nothing is opened here, because FConType starts as CON_NONE.
  FComPort->SetReceiveMode(rmRAW);
  FComPort->SetReceiveCallBack([this](const std::string& data) { SerialReceive(data); });
  FComPort->WriteBaud(FBaudRate);
  FComPort->SetPort(FPort);
  FUdpSocket->SetReceiveHandler([this](const std::string& data, const std::string& address, int32_t port) {
    UdpReceive(data, address, port);
  });
  FTcpSocket->SetHandlers({[this] { TcpConnected(); }, [this] { TcpReceive(); }, [this] { TcpError(); }});
}

TComDriver::~TComDriver() {
  CloseSerial();
  CloseUdp();
  CloseTcp();
}

// An empty std::function throws when called, so events without a handler are skipped.
void TComDriver::Fire(const TComDriverNotifyEvent& event) {
  if (event) event(this, FTag);
}

// --- text-variable mode and raw mode ---

void TComDriver::SendQuery(int index) {
  if (FConMode != MODE_VAR || index < 0 || index >= static_cast<int>(kVariables.size())) return;
  const std::string command(kVariables[index].command);
  Transmit(command);
  // The sent text is recorded and the event fired even with CON_NONE, since Transmit reports no
  // outcome.
  FSentString = command;
  Fire(OnSentString);
}

void TComDriver::SendValue(int index, uint32_t value) {
  if (FConMode != MODE_VAR || index < 0 || index >= static_cast<int>(kVariables.size())) return;
  // The number comes before the command letter and no line end is added: index 0 with value 255
  // sends "255@".
  const std::string command = std::to_string(value) + std::string(kVariables[index].command);
  Transmit(command);
  FSentString = command;
  Fire(OnSentString);
}

void TComDriver::SendRaw(std::string_view text) {
  if (FConMode == MODE_RAW) Transmit(text);
}

void TComDriver::TakeRaw(std::string& text) {
  if (FConMode != MODE_RAW) return;
  text = std::move(FRecText);
  // A moved-from string has unspecified content, so it is cleared to keep old text out of the next
  // arrival.
  FRecText.clear();
}

void TComDriver::Transmit(std::string_view text) {
  switch (FConType) {
    case CON_NONE:
      break;
    case CON_RS232:
      FComPort->Write(text);
      break;
    case CON_UDP:
      UdpSend(text);
      break;
    case CON_TCP:
      TcpSend(text);
      break;
  }
}

void TComDriver::Deliver(std::string_view chunk) {
  // The chunk is copied before any handler runs. It may point into FIoBuffer, which a handler that
  // sends over TCP overwrites.
  FRecText.append(chunk);
  if (FConMode == MODE_VAR) {
    ParseRecText();
  } else {
    Fire(OnRecString);
  }
}

// Takes complete lines off the front of FRecText until no line end is left and at most kMaxTail
// characters remain. For "DEV5\r\nAD" the end is 4, six characters are erased, "DEV5" is matched
// and "AD" waits for the next arrival.
void TComDriver::ParseRecText() {
  size_t end = FRecText.find("\r\n");
  while (end != std::string::npos || FRecText.size() > kMaxTail) {
    if (end == std::string::npos) {
      // Exactly kMaxTail characters remain, which ends the loop: of 14 characters without a line
      // end, the first 4 go.
      FRecText.erase(0, FRecText.size() - kMaxTail);
    } else {
      std::string line = FRecText.substr(0, end);
      // The line leaves the buffer before MatchLine runs, so a handler that causes another Deliver
      // cannot see it twice.
      FRecText.erase(0, end + 2);
      // Handlers may send and write properties here, between two lines.
      MatchLine(line);
    }
    // Searched afresh, because a handler may have changed FRecText and any earlier position with
    // it.
    end = FRecText.find("\r\n");
  }
}

void TComDriver::MatchLine(const std::string& line) {
  for (size_t row = 0; row < kVariables.size(); ++row) {
    const std::string_view token = kVariables[row].reply;
    if (line.compare(0, token.size(), token) != 0) continue;
    uint32_t value = 0;
    // A bare token such as "DEV" counts as value 0. If the rest does not read as a number, the
    // line matches no row and is dropped without an event.
    if (line.size() > token.size()) {
      const auto read = ReadIntegerText(std::string_view(line).substr(token.size()));
      if (!read) continue;
      // Only the low 32 bits are kept, so 4294967297 would become 1.
      value = static_cast<uint32_t>(static_cast<uint64_t>(*read));
    }
    FReceivedString = line;
    // The run reads the variable's previous value in its OnRecString handler.
    Fire(OnRecString);
    switch (row) {
      case 0:
        FADDRDBG = value;
        Fire(OnADDRDBGchange);
        break;
      case 1:
        FDATADBG = value;
        Fire(OnDATADBGchange);
        break;
      case 2:
        FDEV = value;
        Fire(OnDEVchange);
        break;
      case 3:
        FUPDATER = value;
        Fire(OnUPDATERchange);
        break;
      case 4:
        Fire(OnDOLLARSchange);
        break;
      default:
        Fire(OnQUERYALLchange);
        break;
    }
    return;
  }
}

// --- transports ---

bool TComDriver::WriteConType(tConnectionType value) {
  bool opened = true;
  if (value != FConType) {
    switch (FConType) {
      case CON_NONE:
        break;
      case CON_RS232:
        CloseSerial();
        break;
      case CON_UDP:
        CloseUdp();
        break;
      case CON_TCP:
        CloseTcp();
        break;
    }
    // Set between closing and opening: the receivers test this field, so data arriving while the
    // old transport closes still counts, and data from the new one is accepted at once. It keeps
    // the new type even if the open fails.
    FConType = value;
    switch (value) {
      case CON_NONE:
        CloseSerial();
        CloseUdp();
        CloseTcp();
        break;
      case CON_RS232:
        opened = OpenSerial();
        break;
      case CON_UDP:
        opened = OpenUdp();
        break;
      case CON_TCP:
        opened = OpenTcp();
        break;
    }
  }
  Fire(OnConTypechange);
  return opened;
}

void TComDriver::SetSerialDevicePaths(SerialDevicePaths paths) { FComPort->SetDevicePaths(std::move(paths)); }

bool TComDriver::OpenSerial() {
  // Without a port name there is nothing to open, which counts as success; WritePort opens the
  // port later.
  if (FPort.empty()) return true;
  try {
    FComPort->Open();
    return true;
  } catch (const std::exception& e) {
    FLastOpenError = e.what();
  } catch (...) {
    FLastOpenError = "cannot open " + FPort;
  }
  return false;
}

void TComDriver::CloseSerial() { FComPort->Close(); }

void TComDriver::WritePort(const std::string& name) {
  // The port closes before its name changes. The result of the reopening is not returned here; a
  // failure shows only in LastOpenError.
  if (FComPort->Opened()) CloseSerial();
  FPort = name;
  FComPort->SetPort(name);
  if (FConType == CON_RS232) OpenSerial();
}

void TComDriver::WriteBaudRate(uint32_t rate) {
  if (FComPort->Opened()) CloseSerial();
  FBaudRate = rate;
  FComPort->WriteBaud(rate);
  if (FConType == CON_RS232) OpenSerial();
}

void TComDriver::SerialReceive(const std::string& data) {
  if (FConType == CON_RS232) Deliver(data);
}

// UDP

bool TComDriver::OpenUdp() {
  // An open socket keeps its local port, so a caller changing the port must close it first.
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

void TComDriver::CloseUdp() { FUdpSocket->Close(); }

void TComDriver::UdpReceive(const std::string& data, const std::string& senderAddress, int32_t senderPort) {
  // The sender must equal the configured peer in both port and address, the address being compared
  // as text.
  if (FConType != CON_UDP || senderAddress != FIpRemoteAddress || senderPort != FIpRemotePort) return;
  const size_t count = std::min(data.size(), kSocketChunk);
  std::memcpy(FIoBuffer.data(), data.data(), count);
  // count is at most kSocketChunk and the buffer holds one byte more, so the zero byte always
  // fits. Bytes of a datagram beyond kSocketChunk are dropped.
  FIoBuffer[count] = '\0';
  // The device's texts end at the first zero byte.
  Deliver(std::string_view(FIoBuffer.data(), std::strlen(FIoBuffer.data())));
}

void TComDriver::UdpSend(std::string_view text) {
  if (!FUdpSocket->IsOpen()) return;
  const auto error = FUdpSocket->Send(FIpRemoteAddress, FIpRemotePort, text);
  if (!error) return;
  // The socket stays closed, so later sends are dropped without a further box until it reopens.
  CloseUdp();
  if (FUserInterface) {
    FUserInterface->ShowError("Socket Error # " + std::to_string(error->code) + "\r\n" + error->text);
  }
}

void TComDriver::WriteIpLocalPort(int32_t port) {
  if (FConType == CON_UDP) CloseUdp();
  FIpLocalPort = port;
  // The local port takes effect only when the socket opens, so the reopening must follow the
  // assignment.
  if (FConType == CON_UDP) OpenUdp();
  Fire(OnIpLocalPortchange);
}

void TComDriver::WriteIpRemotePort(int32_t port) {
  if (port != FIpRemotePort) {
    if (FConType == CON_UDP) {
      CloseUdp();
      OpenUdp();
    }
    // TCP fixes its peer when connecting, so it closes before the assignment and connects after
    // it. UDP reads the remote port at each send and arrival, so its reopening does not depend on
    // the new value.
    if (FConType == CON_TCP) CloseTcp();
    FIpRemotePort = port;
    if (FConType == CON_TCP) OpenTcp();
  }
  Fire(OnIpRemotePortchange);
}

void TComDriver::WriteIpRemoteAddress(const std::string& text) {
  if (text != FIpRemoteAddress) {
    if (FConType == CON_UDP) {
      CloseUdp();
      OpenUdp();
    }
    if (FConType == CON_TCP) CloseTcp();
    FIpRemoteAddress = text;
    if (FConType == CON_TCP) OpenTcp();
  }
  Fire(OnIpRemoteAddresschange);
}

// TCP

bool TComDriver::OpenTcp() {
  // An attempt already under way counts as success, so true does not mean that the connection is
  // made.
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

void TComDriver::CloseTcp() {
  FTcpConnecting = false;
  FTcpSocket->Close();
}

void TComDriver::TcpConnected() { FTcpConnecting = false; }

void TComDriver::TcpReceive() {
  if (FConType != CON_TCP) return;
  const size_t count = FTcpSocket->Read(FIoBuffer.data(), kSocketChunk);
  if (count == 0) return;
  FIoBuffer[count] = '\0';
  Deliver(std::string_view(FIoBuffer.data(), std::strlen(FIoBuffer.data())));
}

void TComDriver::TcpError() {
  // Every failure is answered by a new attempt while the type asks for TCP; nothing is shown.
  CloseTcp();
  if (FConType == CON_TCP) OpenTcp();
}

void TComDriver::TcpSend(std::string_view text) {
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
