/*
 * Keeps the serial, UDP and TCP links in memory, so that a test can play the far end in the same
 * thread. What the driver opens, closes and sends lands in public fields, and the methods a test
 * calls run the driver's handlers directly, before they return. The open or connected flag gates
 * what arrives, so data for a closed link vanishes. The factory hands each link to its caller and
 * keeps a plain pointer for the test.
 */
#include "support/FakeTransports.h"

#include <algorithm>
#include <cstring>

namespace orbex {

void FakeSerialPort::Open() {
  if (opened) return;
  if (fail_open) throw SerialPortError("TCOMPORT : cannot open " + port + "\rNo such file or directory");
  opened = true;
  ++opens;
  open_bauds.push_back(baud);
}

void FakeSerialPort::Close() {
  if (!opened) return;
  // The hook runs before the flag falls, so text it hands to Receive still reaches the driver; one
  // line later it would be dropped.
  if (closing) closing();
  opened = false;
  ++closes;
}

void FakeSerialPort::Write(std::string_view text) {
  if (!opened) return;
  written.append(text);
  writes.emplace_back(text);
  if (responder) responder(std::string(text));
}

void FakeSerialPort::Receive(const std::string& data) {
  if (opened && receive_call_back) receive_call_back(data);
}

void FakeSerialPort::Fail(SerialFailure failure, const std::string& message) {
  if (opened && failure_handler) failure_handler(failure, message);
}

bool FakeUdpSocket::Open(int32_t local_port, std::string& error) {
  if (fail_open) {
    error = "Address in use";
    return false;
  }
  open = true;
  ++opens;
  bound_port = local_port;
  open_ports.push_back(local_port);
  return true;
}

void FakeUdpSocket::Close() {
  if (!open) return;
  open = false;
  ++closes;
}

std::optional<SocketError> FakeUdpSocket::Send(const std::string& address, int32_t port,
                                               std::string_view data) {
  // A queued error uses up this send: the datagram is not recorded and the responder stays silent.
  if (!send_errors.empty()) {
    SocketError error = send_errors.front();
    send_errors.pop_front();
    return error;
  }
  sent.push_back({address, port, std::string(data)});
  if (responder) responder(std::string(data));
  return std::nullopt;
}

void FakeUdpSocket::Receive(const std::string& data, const std::string& address, int32_t port) {
  if (!open) return;
  if (!peer.Is(address, port)) {
    if (dropped_handler) dropped_handler(address, port, data.size());
    return;
  }
  if (receive_handler) receive_handler(data, address, port);
}

bool FakeTcpSocket::Connect(const std::string& address, int32_t port, std::string& error) {
  attempts.push_back({address, port});
  if (fail_connect) {
    error = "Invalid port";
    return false;
  }
  connecting = true;
  return true;
}

void FakeTcpSocket::Close() {
  ++closes;
  connecting = false;
  connected = false;
  incoming.clear();
}

std::size_t FakeTcpSocket::Read(char* buffer, std::size_t max) {
  // What exceeds max stays at the front for the next read.
  const std::size_t count = std::min(max, incoming.size());
  std::memcpy(buffer, incoming.data(), count);
  incoming.erase(0, count);
  if (count > 0) reads.push_back(count);
  return count;
}

void FakeTcpSocket::Send(std::string_view data) {
  if (!connected) return;
  sent_data.append(data);
  sends.emplace_back(data);
  if (responder) responder(std::string(data));
}

void FakeTcpSocket::Accept() {
  connecting = false;
  connected = true;
  if (handlers.connected) handlers.connected();
}

void FakeTcpSocket::Fail(TcpFailure failure) {
  // Both flags fall before the handler runs, so a handler that asks IsConnected gets false.
  connecting = false;
  connected = false;
  if (handlers.error) handlers.error(failure);
}

void FakeTcpSocket::PeerClose() { Fail(TcpFailure::kClosedByPeer); }

void FakeTcpSocket::Receive(const std::string& data) {
  if (!connected) return;
  incoming.append(data);
  // Like the real socket: notified again as long as a read leaves data behind.
  std::size_t before = incoming.size() + 1;
  // With 10 bytes and a handler that reads 4 at a time, it is called at 10, 6 and 2 bytes. A
  // handler that reads nothing is called once, as the size has not shrunk.
  while (!incoming.empty() && incoming.size() < before && handlers.readable) {
    before = incoming.size();
    handlers.readable();
  }
}

std::unique_ptr<SerialTransport> FakeTransportFactory::CreateSerial() {
  auto fake = std::make_unique<FakeSerialPort>();
  // The pointer dangles once the owner destroys the link.
  serial = fake.get();
  serials.push_back(serial);
  return fake;
}

std::unique_ptr<UdpTransport> FakeTransportFactory::CreateUdp() {
  auto fake = std::make_unique<FakeUdpSocket>();
  udp = fake.get();
  udps.push_back(udp);
  return fake;
}

std::unique_ptr<TcpTransport> FakeTransportFactory::CreateTcp() {
  auto fake = std::make_unique<FakeTcpSocket>();
  tcp = fake.get();
  return fake;
}

}  // namespace orbex
