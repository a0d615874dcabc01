/*
 * Creates a fresh transport on each call, owned by the caller; the serial port component is handed
 * its system device and its waker here, whereas the Qt sockets need nothing.
 */
#include "platform/QtTransportFactory.h"

#include "link/SerialPort.h"
#include "platform/QtHandOver.h"
#include "platform/QtSockets.h"

namespace orbex {

std::unique_ptr<SerialTransport> QtTransportFactory::CreateSerial() {
  return std::make_unique<SerialPort>(CreateSystemSerialDevice(), QtWakerFactory());
}

std::unique_ptr<UdpTransport> QtTransportFactory::CreateUdp() { return std::make_unique<QtUdpSocket>(); }

std::unique_ptr<TcpTransport> QtTransportFactory::CreateTcp() { return std::make_unique<QtTcpSocket>(); }

}  // namespace orbex
