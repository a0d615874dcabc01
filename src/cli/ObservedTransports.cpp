#include "cli/ObservedTransports.h"

#include <exception>

#include "link/SerialPort.h"

namespace orbex {

namespace {

class ObservedSerial : public SerialTransport {
 public:
  ObservedSerial(std::unique_ptr<SerialTransport> inner, LinkObserver& observer)
      : FInner(std::move(inner)), FObserver(observer) {}

  void SetPort(std::string name) override {
    FPort = name;
    FInner->SetPort(std::move(name));
  }
  void SetDevicePaths(SerialDevicePaths paths) override {
    FPaths = paths;
    FInner->SetDevicePaths(std::move(paths));
  }
  void SetBaud(uint32_t rate) override { FInner->SetBaud(rate); }
  void SetReceiveMode(ReceiveMode mode) override { FInner->SetReceiveMode(mode); }
  void SetReceiveHandler(SerialReceiveHandler callback) override {
    FInner->SetReceiveHandler([this, callback = std::move(callback)](const std::string& data) {
      FObserver.LinkReceived(data);
      if (callback) callback(data);
    });
  }
  void Open() override {
    try {
      FInner->Open();
    } catch (const std::exception& e) {
      FObserver.SerialOpenFailed(SerialDevicePath(FPort, FPaths), e.what());
      throw;
    }
  }
  void Close() override { FInner->Close(); }
  bool Opened() const override { return FInner->Opened(); }
  void Write(std::string_view text) override {
    FObserver.LinkSent(text);
    FInner->Write(text);
  }

 private:
  std::unique_ptr<SerialTransport> FInner;
  LinkObserver& FObserver;
  std::string FPort;
  SerialDevicePaths FPaths;
};

class ObservedUdp : public UdpTransport {
 public:
  ObservedUdp(std::unique_ptr<UdpTransport> inner, LinkObserver& observer)
      : FInner(std::move(inner)), FObserver(observer) {}

  void SetReceiveHandler(ReceiveHandler handler) override {
    FInner->SetReceiveHandler([this, handler = std::move(handler)](const std::string& data,
                                                                   const std::string& address, int32_t port) {
      FObserver.LinkReceived(data);
      if (handler) handler(data, address, port);
    });
  }
  bool Open(int32_t localPort, std::string& error) override { return FInner->Open(localPort, error); }
  void Close() override { FInner->Close(); }
  bool IsOpen() const override { return FInner->IsOpen(); }
  std::optional<SocketError> Send(const std::string& address, int32_t port, std::string_view data) override {
    FObserver.LinkSent(data);
    return FInner->Send(address, port, data);
  }

 private:
  std::unique_ptr<UdpTransport> FInner;
  LinkObserver& FObserver;
};

class ObservedTcp : public TcpTransport {
 public:
  ObservedTcp(std::unique_ptr<TcpTransport> inner, LinkObserver& observer)
      : FInner(std::move(inner)), FObserver(observer) {}

  void SetHandlers(Handlers handlers) override { FInner->SetHandlers(std::move(handlers)); }
  bool Connect(const std::string& address, int32_t port, std::string& error) override {
    return FInner->Connect(address, port, error);
  }
  void Close() override { FInner->Close(); }
  bool IsConnected() const override { return FInner->IsConnected(); }
  std::size_t Read(char* buffer, std::size_t max) override {
    const std::size_t count = FInner->Read(buffer, max);
    if (count > 0) FObserver.LinkReceived(std::string_view(buffer, count));
    return count;
  }
  void Send(std::string_view data) override {
    // Counted also while the connection is not up: a device that cannot be reached is silent too.
    FObserver.LinkSent(data);
    FInner->Send(data);
  }

 private:
  std::unique_ptr<TcpTransport> FInner;
  LinkObserver& FObserver;
};

}  // namespace

std::unique_ptr<SerialTransport> ObservedTransportFactory::CreateSerial() {
  return std::make_unique<ObservedSerial>(FInner.CreateSerial(), FObserver);
}

std::unique_ptr<UdpTransport> ObservedTransportFactory::CreateUdp() {
  return std::make_unique<ObservedUdp>(FInner.CreateUdp(), FObserver);
}

std::unique_ptr<TcpTransport> ObservedTransportFactory::CreateTcp() {
  return std::make_unique<ObservedTcp>(FInner.CreateTcp(), FObserver);
}

}  // namespace orbex
