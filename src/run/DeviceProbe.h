// Whether the device a run updated is still on its link: the device query sent every 500 ms on a
// link of the probe's own. The device has gone when it leaves the query unanswered for 2 s (a
// serial or UDP link), when its connection closes or is refused (TCP), when the port hangs up or
// cannot be opened. A watch waits for this before it waits for the next device, so that a unit
// left connected is never updated twice in a row.
#pragma once

#include <cstdint>
#include <memory>

#include "engines/Clock.h"
#include "link/DeviceLink.h"
#include "link/LinkSettings.h"
#include "link/Transports.h"

namespace orbex {

class DeviceProbe {
 public:
  static constexpr uint32_t kQueryEveryMs = 500;
  static constexpr uint32_t kGoneAfterMs = 2000;

  // Opens the link and asks at once. `transports` and `clock` must outlive the probe.
  DeviceProbe(TransportFactory& transports, const LinkSettings& link, const Clock& clock);
  ~DeviceProbe();
  DeviceProbe(const DeviceProbe&) = delete;
  DeviceProbe& operator=(const DeviceProbe&) = delete;

  // Asks again when due; true once the device has gone (the link is closed then).
  bool Gone();

 private:
  void Query();
  void Leave();

  const Clock& clock_;
  std::unique_ptr<DeviceLink> link_;
  uint32_t heard_at_ = 0;
  uint32_t asked_at_ = 0;
  bool gone_ = false;
};

}  // namespace orbex
