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

#include "link/Transports.h"
#include "link/UserInterface.h"

namespace orbex {

enum tConnectionType { CON_NONE = 0, CON_RS232 = 1, CON_UDP = 2, CON_TCP = 3 };
enum tConnectionMode { MODE_VAR = 0, MODE_RAW = 1 };

class TComDriver;

// Every event is fired with the driver and its Tag.
using TComDriverNotifyEvent = std::function<void(TComDriver* Sender, int32_t nro)>;

class TComDriver {
 public:
  // The driver creates one transport of each kind from the factory. The user interface shows
  // the UDP send-error box; without one the error is dropped silently.
  explicit TComDriver(TransportFactory& transports, UserInterface* ui = nullptr);
  ~TComDriver();
  TComDriver(const TComDriver&) = delete;
  TComDriver& operator=(const TComDriver&) = delete;

  int32_t Tag() const { return FTag; }
  void SetTag(int32_t tag) { FTag = tag; }

  // Published properties.
  const std::string& Port() const { return FPort; }
  void WritePort(const std::string& name);
  uint32_t BaudRate() const { return FBaudRate; }
  void WriteBaudRate(uint32_t rate);
  uint32_t ADDRDBG() const { return FADDRDBG; }
  void WriteADDRDBG(uint32_t value) { SendValue(0, value); }
  uint32_t DATADBG() const { return FDATADBG; }
  void WriteDATADBG(uint32_t value) { SendValue(1, value); }
  uint32_t DEV() const { return FDEV; }
  uint32_t UPDATER() const { return FUPDATER; }
  void WriteUPDATER(uint32_t value) { SendValue(3, value); }
  // Nothing writes these three; they keep their initial values.
  uint32_t DOLLARS() const { return FDOLLARS; }
  bool DIESE() const { return FDIESE; }
  bool queryall() const { return FQueryAll; }
  const std::string& receivedString() const { return FReceivedString; }
  void SetreceivedString(std::string text) { FReceivedString = std::move(text); }
  const std::string& sentString() const { return FSentString; }
  void SetsentString(std::string text) { FSentString = std::move(text); }
  tConnectionType ConType() const { return FConType; }
  // Switches the transport. Returns false when the new transport could not be opened (it then
  // stays closed and LastOpenError() tells why); true otherwise, also when nothing was opened.
  // Never throws.
  bool WriteConType(tConnectionType value);
  tConnectionMode ConMode() const { return FConMode; }
  void WriteConMode(tConnectionMode value) { FConMode = value; }
  int32_t IpLocalPort() const { return FIpLocalPort; }
  void WriteIpLocalPort(int32_t port);
  int32_t IpRemotePort() const { return FIpRemotePort; }
  void WriteIpRemotePort(int32_t port);
  const std::string& IpRemoteAddress() const { return FIpRemoteAddress; }
  void WriteIpRemoteAddress(const std::string& text);

  // Where COM<n> names lead on this machine (COM<n>_DEVICE keys of the parameter file).
  void SetSerialDevicePaths(SerialDevicePaths paths);
  // Why the last failed open failed (the serial component's or the socket's message).
  const std::string& LastOpenError() const { return FLastOpenError; }

  // Text-variable mode: the query of variable `index` (0..5), or its set command.
  void SendQuery(int index);
  void SendValue(int index, uint32_t value);
  // Raw mode: sends the text unaltered / hands over everything received since the last take.
  void SendRaw(std::string_view text);
  void TakeRaw(std::string& text);

  // Published events.
  TComDriverNotifyEvent OnADDRDBGchange;
  TComDriverNotifyEvent OnDATADBGchange;
  TComDriverNotifyEvent OnDEVchange;
  TComDriverNotifyEvent OnUPDATERchange;
  TComDriverNotifyEvent OnDOLLARSchange;
  TComDriverNotifyEvent OnSetDIESEchange;  // fired by no operation
  TComDriverNotifyEvent OnQUERYALLchange;
  TComDriverNotifyEvent OnRecString;
  TComDriverNotifyEvent OnSentString;
  TComDriverNotifyEvent OnConTypechange;
  TComDriverNotifyEvent OnIpLocalPortchange;
  TComDriverNotifyEvent OnIpRemotePortchange;
  TComDriverNotifyEvent OnIpRemoteAddresschange;

 private:
  void Fire(const TComDriverNotifyEvent& event);
  void Transmit(std::string_view text);
  void Deliver(std::string_view chunk);
  void ParseRecText();
  void MatchLine(const std::string& line);

  bool OpenSerial();
  void CloseSerial();
  void SerialReceive(const std::string& data);

  bool OpenUdp();
  void CloseUdp();
  void UdpReceive(const std::string& data, const std::string& senderAddress, int32_t senderPort);
  void UdpSend(std::string_view text);

  bool OpenTcp();
  void CloseTcp();
  void TcpConnected();
  void TcpReceive();
  void TcpError();
  void TcpSend(std::string_view text);

  UserInterface* FUserInterface;
  int32_t FTag = 0;
  std::string FPort;
  uint32_t FBaudRate = 9600;
  uint32_t FADDRDBG = 0;
  uint32_t FDATADBG = 0;
  uint32_t FDEV = 0;
  uint32_t FUPDATER = 0;
  uint32_t FDOLLARS = 0;
  bool FDIESE = false;
  bool FQueryAll = false;
  std::string FReceivedString;
  std::string FSentString;
  tConnectionType FConType = CON_NONE;
  tConnectionMode FConMode = MODE_VAR;
  int32_t FIpLocalPort = 10000;
  int32_t FIpRemotePort = 10500;
  std::string FIpRemoteAddress = "192.168.0.10";
  std::string FLastOpenError;

  std::string FRecText;
  // Staging area of socket reads and TCP sends: up to 8192 data bytes and a zero byte.
  std::array<char, kSocketChunk + 1> FIoBuffer{};
  bool FTcpConnecting = false;
  std::unique_ptr<SerialTransport> FComPort;
  std::unique_ptr<UdpTransport> FUdpSocket;
  std::unique_ptr<TcpTransport> FTcpSocket;
};

}  // namespace orbex
