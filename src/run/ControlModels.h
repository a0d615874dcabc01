// Plain models of the window's controls. The run logic reads and writes only these; a view (the Qt
// window, the console) mirrors them and turns user actions into the logic's handler calls. Each
// model fires OnChange after a value really changed, and only when a handler is set.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace orbex {

class ControlModel {
 public:
  ControlModel() = default;
  ControlModel(const ControlModel&) = delete;
  ControlModel& operator=(const ControlModel&) = delete;

  std::function<void()> OnChange;

 protected:
  void Changed() const {
    if (OnChange) OnChange();
  }
  // Stores the value and reports it when it differs.
  template <typename T>
  void Assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
};

class ButtonModel : public ControlModel {
 public:
  explicit ButtonModel(std::string caption = {}) : FCaption(std::move(caption)) {}
  const std::string& Caption() const { return FCaption; }
  bool Enabled() const { return FEnabled; }
  bool Visible() const { return FVisible; }
  void SetCaption(const std::string& caption) { Assign(FCaption, caption); }
  void SetEnabled(bool enabled) { Assign(FEnabled, enabled); }
  void SetVisible(bool visible) { Assign(FVisible, visible); }

 private:
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
};

// Minimum 0, step 1; the position stays within 0..Max.
class ProgressBarModel : public ControlModel {
 public:
  int32_t Min() const { return 0; }
  int32_t Max() const { return FMax; }
  int32_t Position() const { return FPosition; }
  int32_t Step() const { return 1; }
  void SetMax(int32_t max);
  void SetPosition(int32_t position);
  void StepIt() { SetPosition(FPosition + Step()); }
  void ToMin() { SetPosition(Min()); }
  void ToMax() { SetPosition(FMax); }

 private:
  int32_t FMax = 100;
  int32_t FPosition = 0;
};

// The read-only status box: it only grows, except by Clear.
class StatusBoxModel : public ControlModel {
 public:
  const std::vector<std::string>& Lines() const { return FLines; }
  // The last line; an empty box counts as having an empty last line.
  std::string LastLine() const { return FLines.empty() ? std::string() : FLines.back(); }
  void Append(const std::string& line);
  void Clear();

 private:
  std::vector<std::string> FLines;
};

// A menu, or an item of one. Items joined by MakeRadioGroup uncheck each other.
class MenuItemModel : public ControlModel {
 public:
  explicit MenuItemModel(std::string caption = {}) : FCaption(std::move(caption)) {}
  const std::string& Caption() const { return FCaption; }
  bool Enabled() const { return FEnabled; }
  bool Checked() const { return FChecked; }
  void SetCaption(const std::string& caption) { Assign(FCaption, caption); }
  void SetEnabled(bool enabled) { Assign(FEnabled, enabled); }
  // Checking an item of a radio group unchecks its siblings.
  void SetChecked(bool checked);

  static void MakeRadioGroup(std::initializer_list<MenuItemModel*> items);

 private:
  std::string FCaption;
  bool FEnabled = true;
  bool FChecked = false;
  std::vector<MenuItemModel*> FSiblings;
};

// The host runs a real timer from this model: it calls the tick handler each time the interval
// has passed while Enabled, and restarts its count whenever the model is enabled again.
class TimerModel : public ControlModel {
 public:
  bool Enabled() const { return FEnabled; }
  uint32_t Interval() const { return FInterval; }
  void SetEnabled(bool enabled) { Assign(FEnabled, enabled); }
  void SetInterval(uint32_t ms) { Assign(FInterval, ms); }

 private:
  bool FEnabled = true;
  uint32_t FInterval = 1000;
};

class CheckBoxModel : public ControlModel {
 public:
  explicit CheckBoxModel(bool checked = false) : FChecked(checked) {}
  bool Checked() const { return FChecked; }
  bool Enabled() const { return FEnabled; }
  void SetChecked(bool checked) { Assign(FChecked, checked); }
  void SetEnabled(bool enabled) { Assign(FEnabled, enabled); }

 private:
  bool FChecked;
  bool FEnabled = true;
};

// A caption or label text.
class TextModel : public ControlModel {
 public:
  const std::string& Text() const { return FText; }
  void SetText(const std::string& text) { Assign(FText, text); }

 private:
  std::string FText;
};

}  // namespace orbex
