#include "link/SerialPort.h"

#include <system_error>

#include "link/IntegerText.h"

namespace orbex {
namespace {

// The reader wakes at least this often even when nothing happens.
constexpr int kWaitMs = 2000;

bool IsComName(const std::string& name, int& number) {
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return false;
  int value = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || value > 9999) return false;
    value = value * 10 + (name[i] - '0');
  }
  number = value;
  return value >= 1;
}

}  // namespace

std::string SerialDevicePath(const std::string& name, const SerialDevicePaths& paths) {
  if (!name.empty() && name[0] == '/') return name;
  int number = 0;
  if (!IsComName(name, number)) return name;
  const auto mapped = paths.find(name);
  if (mapped != paths.end() && !mapped->second.empty()) return mapped->second;
  return "/dev/ttyS" + std::to_string(number - 1);
}

SerialPort::SerialPort(std::unique_ptr<SerialDevice> device, const WakerFactory& makeWaker)
    : FDevice(std::move(device)), FHandOver(makeWaker) {}

SerialPort::~SerialPort() { Close(); }

void SerialPort::Open() {
  if (FOpened) return;
  std::string error;
  if (!FDevice->Open(SerialDevicePath(FPort, FDevicePaths), error)) {
    throw SerialPortError("TCOMPORT : cannot open " + FPort + "\r" + error);
  }
  FDevice->SetParams(FBaud, DataBits, parity, stop_bits);
  FDevice->SetQueueSizes(InputQueueSize, OutputQueueSize);
  FDevice->ClearStop();
  ++FSession;
  FHandOver.Start();
  try {
    FThread = std::thread([this, session = FSession] { ReaderLoop(session); });
  } catch (const std::system_error& e) {
    // Without its reader the port cannot be served (and Close would wait for a thread that never ran).
    FDevice->Close();
    throw SerialPortError("TCOMPORT : cannot open " + FPort + "\r" + e.what());
  }
  FOpened = true;
  if (OnPortOpen) OnPortOpen(this);
}

void SerialPort::Close() {
  // A callback run while the port closes may ask again: it is closing already, and it stays
  // open (so Open does nothing) until the wait ends.
  if (!FOpened || FClosing) return;
  FClosing = true;
  FDevice->Stop();
  // Close may come from a receive callback, inside a hand-over the reader is waiting for.
  FHandOver.ReleaseWorker();
  FHandOver.ServeUntilFinished();
  FThread.join();
  FDevice->Close();
  FClosing = false;
  FOpened = false;
  if (OnPortClose) OnPortClose(this);
}

void SerialPort::Write(std::string_view text) {
  if (FOpened) FDevice->Write(text);
}

void SerialPort::SetBaud(uint32_t rate) {
  FBaud = rate;
  if (FOpened) FDevice->SetParams(FBaud, DataBits, parity, stop_bits);
}

std::string SerialPort::Terminator() const {
  std::string text;
  for (const char c : FTerminator) text += "#" + std::to_string(static_cast<unsigned char>(c));
  return text;
}

void SerialPort::SetTerminator(std::string_view text) {
  FTerminator.clear();
  // The first character is the leading "#", whatever it is.
  if (!text.empty()) text.remove_prefix(1);
  while (!text.empty()) {
    const size_t hash = text.find('#');
    const std::string_view part = text.substr(0, hash);
    text = hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1);
    const auto code = ReadInteger32Text(part);
    if (!code) {
      FTerminator = "\r\n";
      throw SerialPortError("Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10");
    }
    FTerminator += static_cast<char>(static_cast<uint32_t>(*code) & 0xFF);
  }
  if (FTerminator.empty()) throw SerialPortError("Terminator string cannot be empty!");
}

void SerialPort::ReaderLoop(uint64_t session) {
  for (;;) {
    const SerialWaitResult wait = FDevice->WaitEvent(kWaitMs);
    if (wait.kind == SerialWaitResult::kStopped) break;
    if (wait.kind == SerialWaitResult::kEvent) {
      FHandOver.Run([this, wait, session] { HandleEvent(wait.events, wait.modemStatus, session); });
    }
  }
  FHandOver.WorkerFinished();
}

void SerialPort::HandleEvent(uint32_t events, uint32_t modemStatus, uint64_t session) {
  if (!FOpened || session != FSession) return;
  const uint32_t waiting = FDevice->ClearErrors();
  if (events & kEventReceived) {
    ReceiveBytes(waiting);
    events &= ~kEventReceived;
  }
  // The receive callback may have closed (or closed and reopened) the port.
  if (events != 0 && FOpened && session == FSession) StatusChange(events, modemStatus);
}

void SerialPort::ReceiveBytes(uint32_t count) {
  if (count == 0) return;
  std::string data = FDevice->Read(count);
  if (data.empty() || !FOpened || !OnReceive) return;
  if (FReceiveMode == ReceiveMode::kRaw) {
    OnReceive(data);
    return;
  }
  FRxPending += data;
  if (FTerminator.empty()) return;
  const size_t end = FRxPending.find(FTerminator);
  if (end == std::string::npos) return;
  // One message per port event: a second one waits for the next event that brings bytes.
  std::string message = FRxPending.substr(0, end + FTerminator.size());
  FRxPending.erase(0, end + FTerminator.size());
  OnReceive(message);
}

void SerialPort::StatusChange(uint32_t events, uint32_t modemStatus) {
  const auto report = [&](uint32_t bit, uint32_t line, const LineStatusHandler& event) {
    if ((events & bit) && event) event((modemStatus & line) == 0);
  };
  report(kEventCts, kModemCtsOn, OnCtsChanged);
  report(kEventDsr, kModemDsrOn, OnDsrChanged);
  report(kEventRlsd, kModemRlsdOn, OnRlsdChanged);
  report(kEventRing, kModemRingOn, OnRingChanged);
  if ((events & kEventError) && OnError) OnError(this);
}

}  // namespace orbex
