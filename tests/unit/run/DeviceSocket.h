// A socket on a fake serial link that a scripted device can be plugged into and pulled from: every
// port the run or a departure probe opens leads to it, and the device's answers wait until the
// test hands them over, between two steps.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "run/ScriptedDevice.h"
#include "support/FakeTransports.h"

namespace orbex::test {

class DeviceSocket {
 public:
  explicit DeviceSocket(FakeTransportFactory& transports) : transports_(transports) {}

  ScriptedDevice& Plug(const std::string& device_id) {
    device_ = std::make_unique<ScriptedDevice>();
    device_->device_id = device_id;
    return *device_;
  }
  void Pull() { device_.reset(); }
  ScriptedDevice* Device() { return device_.get(); }

  // The ports made since the last call lead to the socket.
  void Hook() {
    for (; hooked_ < transports_.serials.size(); ++hooked_) {
      FakeSerialPort* port = transports_.serials[hooked_];
      port->responder = [this, port](const std::string& text) {
        queries += text == "?";
        if (!device_) return;
        device_->Hear(text);
        for (; !device_->outbox.empty(); device_->outbox.pop_front())
          pending_.emplace_back(port, device_->outbox.front());
      };
    }
  }
  void Deliver() {
    while (!pending_.empty()) {
      auto [port, text] = pending_.front();
      pending_.pop_front();
      port->Receive(text);
    }
  }

  int queries = 0;  // device queries sent, with or without a device to hear them

 private:
  FakeTransportFactory& transports_;
  std::unique_ptr<ScriptedDevice> device_;
  std::deque<std::pair<FakeSerialPort*, std::string>> pending_;
  size_t hooked_ = 0;
};

}  // namespace orbex::test
