// The operating system's side of a serial port, as the serial port component uses it. One
// implementation per platform (termios here); SerialPort itself never calls the system.
#pragma once

#include <cstdint>
#include <memory>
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
inline constexpr uint32_t kModemCtsOn = 0x10;
inline constexpr uint32_t kModemDsrOn = 0x20;
inline constexpr uint32_t kModemRingOn = 0x40;
inline constexpr uint32_t kModemRlsdOn = 0x80;

struct SerialWaitResult {
  enum Kind { kTimeout, kStopped, kEvent } kind = kTimeout;
  uint32_t events = 0;        // EV_* bits
  uint32_t modem_status = 0;  // MS_* bits read when the wait began
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Opens the device for reading and writing, not shared, and prepares it: raw line settings
  // with no flow control, both queues flushed, DTR and RTS lowered, low latency where offered.
  // Returns false with the system's message in `error`.
  virtual bool Open(const std::string& path, std::string& error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Line settings; a refusal is not reported.
  virtual void SetParams(uint32_t baud, uint8_t data_bits, Parity parity, StopBits stop_bits) = 0;
  virtual void SetQueueSizes(uint32_t in_bytes, uint32_t out_bytes) = 0;
  // Reader thread: waits up to timeoutMs for a port event or for Stop().
  virtual SerialWaitResult WaitEvent(int timeout_ms) = 0;
  // Any thread: ends the current wait and every later one with kStopped, until ClearStop().
  virtual void Stop() = 0;
  virtual void ClearStop() = 0;
  // Main thread: clears the line error state; returns the bytes waiting in the receive queue.
  virtual uint32_t ClearErrors() = 0;
  // Main thread: reads up to count bytes already queued, without blocking.
  virtual std::string Read(uint32_t count) = 0;
  // Main thread: queues the bytes for sending without waiting; the outcome is not reported.
  virtual void Write(std::string_view bytes) = 0;
};

// The serial services of this system (termios on a device file).
std::unique_ptr<SerialDevice> CreateSystemSerialDevice();

}  // namespace orbex
