// Plain models of the window's controls. The run logic reads and writes only these; a view (the Qt
// window, the console) mirrors them and turns user actions into the logic's handler calls. Each
// model tells its listeners after a value really changed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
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

class ButtonModel : public ControlModel {
 public:
  explicit ButtonModel(std::string caption = {}) : caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  bool Enabled() const { return enabled_; }
  bool Visible() const { return visible_; }
  void SetCaption(const std::string& caption) { Assign(caption_, caption); }
  void SetEnabled(bool enabled) { Assign(enabled_, enabled); }
  void SetVisible(bool visible) { Assign(visible_, visible); }

 private:
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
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

// The read-only status box: it only grows, except by Clear.
class StatusBoxModel : public ControlModel {
 public:
  const std::vector<std::string>& Lines() const { return lines_; }
  // The last line; an empty box counts as having an empty last line.
  std::string LastLine() const { return lines_.empty() ? std::string() : lines_.back(); }
  void Append(const std::string& line);
  void Clear();

 private:
  std::vector<std::string> lines_;
};

// A menu, or an item of one. Items joined by MakeRadioGroup uncheck each other.
class MenuItemModel : public ControlModel {
 public:
  explicit MenuItemModel(std::string caption = {}) : caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  bool Enabled() const { return enabled_; }
  bool Checked() const { return checked_; }
  void SetCaption(const std::string& caption) { Assign(caption_, caption); }
  void SetEnabled(bool enabled) { Assign(enabled_, enabled); }
  // Checking an item of a radio group unchecks its siblings.
  void SetChecked(bool checked);

  static void MakeRadioGroup(std::initializer_list<MenuItemModel*> items);

 private:
  std::string caption_;
  bool enabled_ = true;
  bool checked_ = false;
  std::vector<MenuItemModel*> siblings_;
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

class CheckBoxModel : public ControlModel {
 public:
  explicit CheckBoxModel(bool checked = false) : checked_(checked) {}
  bool Checked() const { return checked_; }
  bool Enabled() const { return enabled_; }
  void SetChecked(bool checked) { Assign(checked_, checked); }
  void SetEnabled(bool enabled) { Assign(enabled_, enabled); }

 private:
  bool checked_;
  bool enabled_ = true;
};

// A caption or label text.
class TextModel : public ControlModel {
 public:
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text) { Assign(text_, text); }

 private:
  std::string text_;
};

}  // namespace orbex
