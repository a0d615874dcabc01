// The transports of the programs: the serial port component on the system's serial services
// with a Qt waker, and the Qt sockets.
#pragma once

#include "link/Transports.h"

namespace orbex {

class QtTransportFactory : public TransportFactory {
 public:
  std::unique_ptr<SerialTransport> CreateSerial() override;
  std::unique_ptr<UdpTransport> CreateUdp() override;
  std::unique_ptr<TcpTransport> CreateTcp() override;
};

}  // namespace orbex
