// The link's text-variable parser and raw mode fed arbitrary received bytes in arbitrary chunks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/DeviceLink.h"

namespace {

// Stands in for the serial port: it keeps the handler that the link installs, so received bytes
// can be fed in by calling it, and it discards everything the link writes.
class LoopSerial : public orbex::SerialTransport {
 public:
  void SetPort(std::string) override {}
  void SetDevicePaths(orbex::SerialDevicePaths) override {}
  void SetBaud(uint32_t) override {}
  void SetReceiveHandler(orbex::SerialReceiveHandler callback) override { receive = std::move(callback); }
  void SetFailureHandler(orbex::SerialFailureHandler) override {}
  void Open() override { opened = true; }
  void Close() override { opened = false; }
  bool Opened() const override { return opened; }
  void Write(std::string_view) override {}

  orbex::SerialReceiveHandler receive;
  bool opened = false;
};

// Sockets that are never opened here.
class IdleUdp : public orbex::UdpTransport {
 public:
  void SetReceiveHandler(ReceiveHandler) override {}
  void SetPeer(orbex::UdpPeer) override {}
  void SetDroppedHandler(DroppedHandler) override {}
  bool Open(int32_t, std::string&) override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  std::optional<orbex::SocketError> Send(const std::string&, int32_t, std::string_view) override {
    return std::nullopt;
  }
};

class IdleTcp : public orbex::TcpTransport {
 public:
  void SetHandlers(Handlers) override {}
  bool Connect(const std::string&, int32_t, std::string&) override { return false; }
  void Close() override {}
  bool IsConnected() const override { return false; }
  std::size_t Read(char*, std::size_t) override { return 0; }
  void Send(std::string_view) override {}
};

// The link gets ownership of each transport. For the serial port, a plain pointer is also left in
// the caller's variable; it is valid only while the link keeps that port, and the variable must
// outlive this factory.
class NoSockets : public orbex::TransportFactory {
 public:
  explicit NoSockets(LoopSerial*& serial) : serial_(serial) {}
  std::unique_ptr<orbex::SerialTransport> CreateSerial() override {
    auto port = std::make_unique<LoopSerial>();
    serial_ = port.get();
    return port;
  }
  std::unique_ptr<orbex::UdpTransport> CreateUdp() override { return std::make_unique<IdleUdp>(); }
  std::unique_ptr<orbex::TcpTransport> CreateTcp() override { return std::make_unique<IdleTcp>(); }

 private:
  LoopSerial*& serial_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the mode and the chunk size, so an empty input has nothing to run.
  if (size < 1) return 0;
  LoopSerial* serial = nullptr;
  NoSockets factory(serial);
  orbex::DeviceLink driver(factory);
  std::string taken;
  // Raw text is taken as soon as the link reports it, so TakeRaw is exercised in the middle of
  // reception, from inside the link's own callback.
  driver.on_text_received = [&] { driver.TakeRaw(taken); };
  driver.SetMode(data[0] & 1 ? orbex::LinkMode::kRaw : orbex::LinkMode::kVariables);
  driver.Open(orbex::LinkSettings{}, 9600);
  // Without a port and an installed handler there is no way to feed bytes in.
  if (!serial || !serial->receive) return 0;
  // Bits 1 to 4 give a chunk of 1 to 16 bytes, never 0, so the loop below always advances. For
  // example, 0x0B has bit 0 set for raw mode, and 0x0B >> 1 is 5, which gives chunks of 6 bytes.
  const size_t chunk = 1 + (data[0] >> 1) % 16;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t i = 0; i < text.size(); i += chunk) {
    serial->receive(std::string(text.substr(i, chunk)));
    // True at i = 0, so the mode first flips right after the first chunk. Later flips need an
    // offset that is a multiple of both 64 and the chunk size: every 64 bytes for chunks of 16,
    // every 192 bytes for chunks of 6.
    if (i % 64 == 0)
      driver.SetMode(driver.Mode() == orbex::LinkMode::kRaw ? orbex::LinkMode::kVariables
                                                            : orbex::LinkMode::kRaw);
  }
  return 0;
}
