/*
 * Wraps each kind of transport in one with the same interface that also tells a LinkObserver about
 * the bytes passing through. The factory at the end has its inner factory make the transport, then
 * hands it to the wrapper, which owns it and forwards every call. Incoming serial and UDP data is
 * seen by wrapping the receive handler, while TCP data is seen in Read, where the caller fetches
 * it. Outgoing data is reported just before it is forwarded, so the observer sees what was
 * attempted, whatever comes of it.
 */
#include "cli/ObservedTransports.h"

#include "link/SerialPort.h"

namespace orbex {

namespace {

class ObservedSerial : public SerialTransport {
 public:
  ObservedSerial(std::unique_ptr<SerialTransport> inner, LinkObserver& observer)
      : inner_(std::move(inner)), observer_(observer) {}

  void SetPort(std::string name) override { inner_->SetPort(std::move(name)); }
  void SetDevicePaths(SerialDevicePaths paths) override { inner_->SetDevicePaths(std::move(paths)); }
  void SetBaud(uint32_t rate) override { inner_->SetBaud(rate); }
  void SetReceiveHandler(SerialReceiveHandler callback) override {
    // The wrapping handler is installed even when the callback is empty, so the observer hears of
    // the bytes either way. It captures this, which holds because the wrapper owns the inner
    // transport that keeps the handler.
    inner_->SetReceiveHandler([this, callback = std::move(callback)](const std::string& data) {
      // Reported before the callback runs, so anything the callback writes in answer is observed
      // after the bytes that caused it.
      observer_.LinkReceived(data);
      if (callback) callback(data);
    });
  }
  void SetFailureHandler(SerialFailureHandler handler) override {
    // Passed on unwrapped: LinkObserver has no event for a failure.
    inner_->SetFailureHandler(std::move(handler));
  }
  void Open() override { inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool Opened() const override { return inner_->Opened(); }
  void Write(std::string_view text) override {
    observer_.LinkSent(text);
    inner_->Write(text);
  }

 private:
  std::unique_ptr<SerialTransport> inner_;
  LinkObserver& observer_;
};

class ObservedUdp : public UdpTransport {
 public:
  ObservedUdp(std::unique_ptr<UdpTransport> inner, LinkObserver& observer)
      : inner_(std::move(inner)), observer_(observer) {}

  void SetReceiveHandler(ReceiveHandler handler) override {
    inner_->SetReceiveHandler([this, handler = std::move(handler)](const std::string& data,
                                                                   const std::string& address, int32_t port) {
      observer_.LinkReceived(data);
      if (handler) handler(data, address, port);
    });
  }
  void SetPeer(UdpPeer peer) override { inner_->SetPeer(std::move(peer)); }
  void SetDroppedHandler(DroppedHandler handler) override {
    // The observer learns only the sender and the size of a dropped datagram, since its content is
    // not handed over here.
    inner_->SetDroppedHandler(
        [this, handler = std::move(handler)](const std::string& address, int32_t port, std::size_t bytes) {
          observer_.LinkDropped(address, port, bytes);
          if (handler) handler(address, port, bytes);
        });
  }
  bool Open(int32_t local_port, std::string& error) override { return inner_->Open(local_port, error); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  std::optional<SocketError> Send(const std::string& address, int32_t port, std::string_view data) override {
    // Reported before the outcome is known, so a datagram whose send fails is observed too; the
    // error goes back to the caller unchanged.
    observer_.LinkSent(data);
    return inner_->Send(address, port, data);
  }

 private:
  std::unique_ptr<UdpTransport> inner_;
  LinkObserver& observer_;
};

class ObservedTcp : public TcpTransport {
 public:
  ObservedTcp(std::unique_ptr<TcpTransport> inner, LinkObserver& observer)
      : inner_(std::move(inner)), observer_(observer) {}

  // The handlers need no wrapping, as received bytes do not travel through them but are picked up
  // in Read.
  void SetHandlers(Handlers handlers) override { inner_->SetHandlers(std::move(handlers)); }
  bool Connect(const std::string& address, int32_t port, std::string& error) override {
    return inner_->Connect(address, port, error);
  }
  void Close() override { inner_->Close(); }
  bool IsConnected() const override { return inner_->IsConnected(); }
  std::size_t Read(char* buffer, std::size_t max) override {
    const std::size_t count = inner_->Read(buffer, max);
    // Only the first count bytes of the buffer were filled: with max 512 and count 12 the observer
    // gets 12 bytes. A read of nothing is not reported, so polling an idle connection does not
    // look like traffic.
    if (count > 0) observer_.LinkReceived(std::string_view(buffer, count));
    return count;
  }
  void Send(std::string_view data) override {
    // Counted also while the connection is not up: a device that cannot be reached is silent too.
    observer_.LinkSent(data);
    inner_->Send(data);
  }

 private:
  std::unique_ptr<TcpTransport> inner_;
  LinkObserver& observer_;
};

}  // namespace

std::unique_ptr<SerialTransport> ObservedTransportFactory::CreateSerial() {
  return std::make_unique<ObservedSerial>(inner_.CreateSerial(), observer_);
}

std::unique_ptr<UdpTransport> ObservedTransportFactory::CreateUdp() {
  return std::make_unique<ObservedUdp>(inner_.CreateUdp(), observer_);
}

std::unique_ptr<TcpTransport> ObservedTransportFactory::CreateTcp() {
  return std::make_unique<ObservedTcp>(inner_.CreateTcp(), observer_);
}

}  // namespace orbex
