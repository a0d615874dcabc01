// The serial port component: opens a named serial device, sets its line, runs a reader thread
// that waits for port events and hands each one to the main thread, where the waiting bytes are
// read and delivered chunk by chunk. Writes never wait: what the system cannot take at once is
// kept and sent, in order, when the reader reports the port writable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "link/HandOver.h"
#include "link/SerialDevice.h"
#include "link/Transports.h"

namespace orbex {

class SerialPort;

using SerialPortEvent = std::function<void(SerialPort* sender)>;
using LineStatusHandler = std::function<void(bool status)>;

// The device path of a port name: a name starting with "/" is a path already; "COM<n>" is the
// path the map gives, else /dev/ttyS<n-1>; any other name goes to the system unchanged.
std::string SerialDevicePath(const std::string& name, const SerialDevicePaths& paths);

class SerialPort : public SerialTransport {
 public:
  // The device is the system's serial service; the waker lets the reader thread reach the main
  // thread's event loop (made at the first Open).
  SerialPort(std::unique_ptr<SerialDevice> device, WakerFactory make_waker);
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void SetPort(std::string name) override { port_ = std::move(name); }
  void SetDevicePaths(SerialDevicePaths paths) override { device_paths_ = std::move(paths); }
  bool Opened() const override { return opened_; }
  // Applied at once while open; the line is always 8 data bits, no parity, one stop bit.
  void SetBaud(uint32_t rate) override;

  // Throws SerialPortError "TCOMPORT : cannot open " + Port + CR + the system's message (or why
  // the reader or its wake-up could not be set up).
  void Open() override;
  // Waits for the reader thread, running the hand-overs it has already posted; a callback run
  // then finds the port still open, and its own Close or Open does nothing. Bytes not yet sent
  // are dropped.
  void Close() override;
  // A write error drops the bytes not yet sent and calls on_failure, from inside Write when the
  // system refuses at once.
  void Write(std::string_view text) override;
  void SetReceiveHandler(SerialReceiveHandler callback) override { on_receive = std::move(callback); }
  void SetFailureHandler(SerialFailureHandler handler) override { on_failure = std::move(handler); }

  SerialReceiveHandler on_receive;
  // Hang-ups and write errors once per opening; the port stays open. A hang-up comes after the
  // bytes that arrived before it. A callback of a port event that throws is reported here too.
  SerialFailureHandler on_failure;
  // Status is true when the line has gone off.
  LineStatusHandler on_cts_changed;
  LineStatusHandler on_dsr_changed;
  LineStatusHandler on_ring_changed;
  LineStatusHandler on_rlsd_changed;
  SerialPortEvent on_error;

 private:
  void ReaderLoop(uint64_t session);
  void HandleEvent(uint32_t events, uint32_t modem_status, uint64_t session);
  void ReceiveBytes(uint32_t count);
  void SendPending();
  void HangUp();
  void StatusChange(uint32_t events, uint32_t modem_status);

  std::string port_;
  SerialDevicePaths device_paths_;
  bool opened_ = false;
  bool closing_ = false;
  uint32_t baud_ = 9600;
  // Written but not yet taken by the system; the reader watches for room while it is not empty.
  std::string tx_pending_;
  bool hang_up_reported_ = false;
  bool write_error_reported_ = false;
  // Counts opens, so that an event handed over before a close is not taken for the next open.
  uint64_t session_ = 0;
  std::unique_ptr<SerialDevice> device_;
  HandOver hand_over_;
  std::thread thread_;
};

}  // namespace orbex
