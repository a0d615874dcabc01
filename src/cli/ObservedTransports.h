// Transports that report every byte sent to and received from the device, wrapped around the real
// ones. The command line sees the raw exchanges this way (--verbose, --log), times the device's
// silence (--timeout), without any of it living in the run or the link.
#pragma once

#include <string>
#include <string_view>

#include "link/Transports.h"

namespace orbex {

class LinkObserver {
 public:
  virtual ~LinkObserver() = default;
  virtual void LinkSent(std::string_view bytes) = 0;
  virtual void LinkReceived(std::string_view bytes) = 0;
  // A datagram from someone other than the device, dropped by the link's filter.
  virtual void LinkDropped(const std::string& sender_address, int32_t sender_port, std::size_t bytes) = 0;
};

class ObservedTransportFactory : public TransportFactory {
 public:
  // Both must outlive every transport made.
  ObservedTransportFactory(TransportFactory& inner, LinkObserver& observer)
      : inner_(inner), observer_(observer) {}

  std::unique_ptr<SerialTransport> CreateSerial() override;
  std::unique_ptr<UdpTransport> CreateUdp() override;
  std::unique_ptr<TcpTransport> CreateTcp() override;

 private:
  TransportFactory& inner_;
  LinkObserver& observer_;
};

}  // namespace orbex
