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

#include "run/RunControls.h"

namespace orbex {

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
  bool Visible() const { return visible_; }
  void SetCaption(const std::string& caption) { Assign(caption_, caption); }
  void SetEnabled(bool enabled) { Assign(enabled_, enabled); }
  void SetVisible(bool visible) { Assign(visible_, visible); }
  // Checking an item of a radio group unchecks its siblings.
  void SetChecked(bool checked);

  static void MakeRadioGroup(std::initializer_list<MenuItemModel*> items);

 private:
  std::string caption_;
  bool enabled_ = true;
  bool checked_ = false;
  bool visible_ = true;
  std::vector<MenuItemModel*> siblings_;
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
