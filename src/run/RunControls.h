// What a run exposes for its host to watch: the base of every control model (listeners told after
// a value really changed), the run's timer and its progress bars.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orbex {

class ControlModel {
 public:
  ControlModel() = default;
  ControlModel(const ControlModel&) = delete;
  ControlModel& operator=(const ControlModel&) = delete;

  // Adds a listener, called after each change (views, hosts and tests may each add their own);
  // the returned id removes it.
  int AddListener(std::function<void()> listener) {
    listeners_.emplace_back(++last_id_, std::move(listener));
    return last_id_;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }
  bool HasListeners() const { return !listeners_.empty(); }

 protected:
  void Changed() const {
    // A listener may remove itself or another: the ones present when the change happened are called.
    const auto listeners = listeners_;
    for (const auto& entry : listeners) entry.second();
  }
  // Stores the value and reports it when it differs.
  template <typename T>
  void Assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }

 private:
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int last_id_ = 0;
};

// Minimum 0, step 1; the position stays within 0..Max.
class ProgressBarModel : public ControlModel {
 public:
  int32_t Min() const { return 0; }
  int32_t Max() const { return max_; }
  int32_t Position() const { return position_; }
  int32_t Step() const { return 1; }
  void SetMax(int32_t max);
  void SetPosition(int32_t position);
  void StepIt() { SetPosition(position_ + Step()); }
  void ToMin() { SetPosition(Min()); }
  void ToMax() { SetPosition(max_); }

 private:
  int32_t max_ = 100;
  int32_t position_ = 0;
};

// The host runs a real timer from this model: it calls the tick handler each time the interval
// has passed while Enabled, and restarts its count whenever the model is enabled again.
class TimerModel : public ControlModel {
 public:
  bool Enabled() const { return enabled_; }
  uint32_t Interval() const { return interval_; }
  void SetEnabled(bool enabled) { Assign(enabled_, enabled); }
  void SetInterval(uint32_t ms) { Assign(interval_, ms); }

 private:
  bool enabled_ = true;
  uint32_t interval_ = 1000;
};

}  // namespace orbex
