// The status bars of both windows: the model of one, and the texts they show of a run.
#pragma once

#include <string>

#include "models/ControlModels.h"
#include "run/UpdateRun.h"

namespace orbex {

// The status bar under the form: one line with its tone, and the device as the last Read Id
// found it.
class StatusBarModel : public ControlModel {
 public:
  enum class Tone { kPlain, kWarning, kSuccess, kFailure };
  const std::string& Text() const { return text_; }
  Tone TextTone() const { return tone_; }
  const std::string& Device() const { return device_; }
  void Show(const std::string& text, Tone tone = Tone::kPlain);
  void SetDevice(const std::string& device) { Assign(device_, device); }

 private:
  std::string text_;
  Tone tone_ = Tone::kPlain;
  std::string device_;
};

// A component's card, name and file ("MB  PSD bank 0  P0.HEX"), the parts it has.
std::string ComponentLabel(const ComponentReport& report);

// The first line of a run's error text (its lines end with CR): what a status line has room for.
std::string FirstLine(const std::string& text);

// A component as the status bar and the run log show it: card, name and file, then its bytes or
// records, rate and time left while under way ("MB  PSD bank 0  P0.HEX  12.4/32.0 KB  5.6 KB/s
// 0:04 left"), or its size and result once ended.
std::string ComponentStatusText(const ComponentReport& report);

// The local time of day now, "14:03:22": when a run ended.
std::string TimeOfDayText();

// The device ID, the versions and the identities a run read, in that order.
std::string IdentityText(const DeviceIdentity& identity);

// The same, whole, one part a line ("Device ID : AAAA", "Boot checksum : 2A5C", "T0 : 0102",
// "JTAG : 2A5C3E1B"), for a panel where it can be read and copied; empty when nothing was read.
std::string IdentityPanelText(const DeviceIdentity& identity);

}  // namespace orbex
