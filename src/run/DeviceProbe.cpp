#include "run/DeviceProbe.h"

namespace orbex {

namespace {

constexpr uint32_t kVarBaudRate = 9600;
constexpr int kDeviceCodeVariable = 2;

}  // namespace

DeviceProbe::DeviceProbe(TransportFactory& transports, const LinkSettings& link, const Clock& clock)
    : clock_(clock), link_(std::make_unique<DeviceLink>(transports)) {
  link_->SetMode(LinkMode::kVariables);
  // Any reply line is the device; what it says does not matter.
  link_->on_text_received = [this] { heard_at_ = clock_.NowMs(); };
  link_->on_trouble = [this](LinkTrouble trouble, const std::string& /*detail*/) {
    // A datagram from another port is still the device's address answering.
    if (trouble != LinkTrouble::kOtherUdpPort) gone_ = true;
  };
  heard_at_ = clock_.NowMs();
  if (!link_->Open(link, kVarBaudRate)) gone_ = true;
  if (!gone_) Query();
}

DeviceProbe::~DeviceProbe() { link_->Close(); }

void DeviceProbe::Query() {
  asked_at_ = clock_.NowMs();
  link_->SendQuery(kDeviceCodeVariable);
}

bool DeviceProbe::Gone() {
  const uint32_t now = clock_.NowMs();
  if (!gone_ && now - heard_at_ >= kGoneAfterMs) gone_ = true;
  if (gone_) {
    link_->Close();
    return true;
  }
  if (now - asked_at_ >= kQueryEveryMs) Query();
  return false;
}

}  // namespace orbex
