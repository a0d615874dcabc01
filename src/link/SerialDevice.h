// The operating system's side of a serial port, as the serial port component uses it. One
// implementation per platform (termios here); SerialPort itself never calls the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbex {

enum class Parity { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };
enum class StopBits { kOne = 0, kOneAndHalf = 1, kTwo = 2 };

// Port event bits and modem status bits, as the component reports them.
inline constexpr uint32_t kEventReceived = 0x0001;
inline constexpr uint32_t kEventCts = 0x0008;
inline constexpr uint32_t kEventDsr = 0x0010;
inline constexpr uint32_t kEventRlsd = 0x0020;
inline constexpr uint32_t kEventError = 0x0080;
inline constexpr uint32_t kEventRing = 0x0100;
// The port can take more bytes to send; reported only while watched (WatchWritable).
inline constexpr uint32_t kEventWritable = 0x10000;
// The device closed its end (the line hung up, the adapter went away) and nothing is left to read.
inline constexpr uint32_t kEventHangUp = 0x20000;
inline constexpr uint32_t kModemCtsOn = 0x10;
inline constexpr uint32_t kModemDsrOn = 0x20;
inline constexpr uint32_t kModemRingOn = 0x40;
inline constexpr uint32_t kModemRlsdOn = 0x80;

struct SerialWaitResult {
  enum Kind { kTimeout, kStopped, kEvent } kind = kTimeout;
  uint32_t events = 0;        // kEvent* bits
  uint32_t modem_status = 0;  // kModem* bits, read when a line event is reported
};

struct SerialWriteResult {
  size_t taken = 0;   // bytes queued for sending, from the start of the text
  std::string error;  // the system's message when it refused the bytes; empty otherwise
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Opens the device for reading and writing, not shared, and prepares it: raw line settings
  // with no flow control, both queues flushed, DTR and RTS lowered, low latency where offered.
  // Only a terminal device other than the program's own terminal is taken. Returns false with
  // the system's message, or why the file is no serial port, in `error`.
  virtual bool Open(const std::string& path, std::string& error) = 0;
  // Puts back the line settings found at Open, then closes the device.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Line settings; a refusal is not reported.
  virtual void SetParams(uint32_t baud, uint8_t data_bits, Parity parity, StopBits stop_bits) = 0;
  // Reader thread: waits up to timeout_ms for a port event or for Stop(). A hang-up is reported
  // once per Open; after it the wait ends only at Stop() or at the timeout.
  virtual SerialWaitResult WaitEvent(int timeout_ms) = 0;
  // Any thread: whether waits also end with kEventWritable when the port can take more bytes.
  // A wait already running takes a change at once.
  virtual void WatchWritable(bool watch) = 0;
  // Any thread: ends the current wait and every later one with kStopped, until ClearStop().
  virtual void Stop() = 0;
  virtual void ClearStop() = 0;
  // Main thread: clears the line error state; returns the bytes waiting in the receive queue.
  virtual uint32_t ClearErrors() = 0;
  // Main thread: reads up to count bytes already queued, without blocking; nullopt when the
  // device has hung up.
  virtual std::optional<std::string> Read(uint32_t count) = 0;
  // Main thread: queues as many of the bytes for sending as the system takes at once.
  virtual SerialWriteResult Write(std::string_view bytes) = 0;
};

// The serial services of this system (termios on a device file).
std::unique_ptr<SerialDevice> CreateSystemSerialDevice();

}  // namespace orbex
