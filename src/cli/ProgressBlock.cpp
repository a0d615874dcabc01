#include "cli/ProgressBlock.h"

#include <utility>

namespace orbex {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string RowName(const std::string& name) { return "[" + name + "] "; }

}  // namespace

ProgressBlock::ProgressBlock(std::ostream& err, std::vector<std::string> names,
                             std::function<std::size_t()> width, std::function<std::size_t()> rows)
    : err_(err),
      names_(std::move(names)),
      texts_(names_.size()),
      width_(std::move(width)),
      rows_(std::move(rows)) {}

std::size_t ProgressBlock::TextWidth(std::size_t row) const {
  const std::size_t width = width_ ? width_() : 0;
  const std::size_t name = RowName(names_[row]).size();
  return width > name ? width - name : 0;
}

void ProgressBlock::SetLine(std::size_t row, std::string text) {
  if (row >= texts_.size() || texts_[row] == text) return;
  texts_[row] = std::move(text);
  stale_ = true;
  if (drawn_ > 0 && std::chrono::steady_clock::now() - last_draw_ >= kRedrawEvery) Draw();
}

void ProgressBlock::Hide() {
  if (drawn_ == 0) return;
  err_ << "\x1b[" << drawn_ << "A\r\x1b[J" << std::flush;
  drawn_ = 0;
}

void ProgressBlock::Show() {
  if (drawn_ == 0 || (stale_ && std::chrono::steady_clock::now() - last_draw_ >= kRedrawEvery)) Draw();
}

void ProgressBlock::Close() {
  Hide();
  closed_ = true;
}

void ProgressBlock::Draw() {
  if (closed_ || names_.empty()) return;
  // A block taller than the terminal could not be reached again by moving up: the rows that do
  // not fit are counted on a last line.
  const std::size_t height = rows_ ? rows_() : 0;
  std::size_t shown = names_.size();
  if (height > 1 && shown > height - 1) shown = height - 2;
  const std::size_t width = width_ ? width_() : 0;
  if (drawn_ > 0) err_ << "\x1b[" << drawn_ << "A\r";
  std::size_t lines = 0;
  for (std::size_t row = 0; row < shown; ++row, ++lines) {
    std::string line = RowName(names_[row]) + texts_[row];
    if (width > 0 && line.size() > width) line.resize(width);
    err_ << line << "\x1b[K\n";
  }
  if (shown < names_.size()) {
    err_ << "... and " << names_.size() - shown << " more devices\x1b[K\n";
    ++lines;
  }
  // Fewer lines than before (the terminal grew smaller): the old ones below are erased.
  err_ << "\x1b[J" << std::flush;
  drawn_ = lines;
  stale_ = false;
  last_draw_ = std::chrono::steady_clock::now();
}

}  // namespace orbex
