#include "link/SerialPort.h"

#include <exception>
#include <optional>
#include <system_error>

namespace orbex {
namespace {

// The reader wakes at least this often even when nothing happens.
constexpr int kWaitMs = 2000;
constexpr uint8_t kDataBits = 8;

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

SerialPort::SerialPort(std::unique_ptr<SerialDevice> device, WakerFactory make_waker)
    : device_(std::move(device)), hand_over_(std::move(make_waker), [this](const std::string& what) {
        if (on_failure) on_failure(SerialFailure::kHandlerFailed, what);
      }) {}

SerialPort::~SerialPort() { Close(); }

void SerialPort::Open() {
  if (opened_) return;
  // Without a way to reach the main thread the port could never be served.
  try {
    hand_over_.Start();
  } catch (const std::exception& e) {
    throw SerialPortError("TCOMPORT : cannot open " + port_ + "\r" + e.what());
  }
  std::string error;
  if (!device_->Open(SerialDevicePath(port_, device_paths_), error)) {
    throw SerialPortError("TCOMPORT : cannot open " + port_ + "\r" + error);
  }
  device_->SetParams(baud_, kDataBits, Parity::kNone, StopBits::kOne);
  device_->ClearStop();
  ++session_;
  hang_up_reported_ = false;
  write_error_reported_ = false;
  try {
    thread_ = std::thread([this, session = session_] { ReaderLoop(session); });
  } catch (const std::system_error& e) {
    // Without its reader the port cannot be served (and Close would wait for a thread that never ran).
    device_->Close();
    throw SerialPortError("TCOMPORT : cannot open " + port_ + "\r" + e.what());
  }
  opened_ = true;
}

void SerialPort::Close() {
  // A callback run while the port closes may ask again: it is closing already, and it stays
  // open (so Open does nothing) until the wait ends.
  if (!opened_ || closing_) return;
  closing_ = true;
  device_->Stop();
  // Close may come from a receive callback, inside a hand-over the reader is waiting for.
  hand_over_.ReleaseWorker();
  hand_over_.ServeUntilFinished();
  thread_.join();
  device_->WatchWritable(false);
  tx_pending_.clear();
  device_->Close();
  closing_ = false;
  opened_ = false;
}

void SerialPort::Write(std::string_view text) {
  if (!opened_) return;
  // Behind bytes still waiting for room, the text waits too.
  const bool idle = tx_pending_.empty();
  tx_pending_.append(text);
  if (idle) SendPending();
}

void SerialPort::SendPending() {
  if (tx_pending_.empty()) return;
  const SerialWriteResult result = device_->Write(tx_pending_);
  if (result.error.empty()) {
    tx_pending_.erase(0, result.taken);
    device_->WatchWritable(!tx_pending_.empty());
    return;
  }
  // The rest would only meet the same refusal.
  tx_pending_.clear();
  device_->WatchWritable(false);
  if (write_error_reported_) return;
  write_error_reported_ = true;
  if (on_failure) on_failure(SerialFailure::kWriteError, result.error);
}

void SerialPort::SetBaud(uint32_t rate) {
  baud_ = rate;
  if (opened_) device_->SetParams(baud_, kDataBits, Parity::kNone, StopBits::kOne);
}

void SerialPort::ReaderLoop(uint64_t session) {
  for (;;) {
    const SerialWaitResult wait = device_->WaitEvent(kWaitMs);
    if (wait.kind == SerialWaitResult::kStopped) break;
    if (wait.kind == SerialWaitResult::kEvent) {
      hand_over_.Run([this, wait, session] { HandleEvent(wait.events, wait.modem_status, session); });
    }
  }
  hand_over_.WorkerFinished();
}

void SerialPort::HandleEvent(uint32_t events, uint32_t modem_status, uint64_t session) {
  // Each callback may close (or close and reopen) the port.
  const auto current = [&] { return opened_ && session == session_; };
  if (!current()) return;
  const uint32_t waiting = device_->ClearErrors();
  if (events & kEventReceived) ReceiveBytes(waiting);
  if ((events & kEventWritable) && current()) SendPending();
  const uint32_t status = events & (kEventCts | kEventDsr | kEventRlsd | kEventRing | kEventError);
  if (status != 0 && current()) StatusChange(status, modem_status);
  if ((events & kEventHangUp) && current()) HangUp();
}

void SerialPort::ReceiveBytes(uint32_t count) {
  if (count == 0) return;
  const std::optional<std::string> data = device_->Read(count);
  if (!data) {
    HangUp();
    return;
  }
  if (data->empty() || !opened_ || !on_receive) return;
  on_receive(*data);
}

void SerialPort::HangUp() {
  if (hang_up_reported_) return;
  hang_up_reported_ = true;
  if (opened_ && on_failure) on_failure(SerialFailure::kHangUp, "");
}

void SerialPort::StatusChange(uint32_t events, uint32_t modem_status) {
  const auto report = [&](uint32_t bit, uint32_t line, const LineStatusHandler& event) {
    if ((events & bit) && event) event((modem_status & line) == 0);
  };
  report(kEventCts, kModemCtsOn, on_cts_changed);
  report(kEventDsr, kModemDsrOn, on_dsr_changed);
  report(kEventRlsd, kModemRlsdOn, on_rlsd_changed);
  report(kEventRing, kModemRingOn, on_ring_changed);
  if ((events & kEventError) && on_error) on_error(this);
}

}  // namespace orbex
