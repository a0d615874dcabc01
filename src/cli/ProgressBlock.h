// The live progress of several runs at once: a block of lines at the foot of the terminal, one per
// device ("[NAME] " and its progress line), redrawn in place. Plain lines go above it: the block is
// taken off the terminal before they are printed and drawn again after.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orbex {

class ProgressBlock {
 public:
  // `names` gives the rows. `width` (the columns a line may fill, one short of the terminal's) and
  // `rows` (the terminal's height, 0: unknown) are asked at each draw: the terminal may be resized.
  // The block is drawn on `err`, which shares its terminal with stdout.
  ProgressBlock(std::ostream& err, std::vector<std::string> names, std::function<std::size_t()> width,
                std::function<std::size_t()> rows);

  // The width left for a row's text after its name.
  std::size_t TextWidth(std::size_t row) const;
  // A row's text (no control characters, cut to TextWidth). A shown block is redrawn at most ten
  // times a second; a newer text waits for the next draw.
  void SetLine(std::size_t row, std::string text);
  // Before plain lines are printed.
  void Hide();
  // After them: the block is drawn again at once.
  void Show();
  // The end: the block is taken off for good.
  void Close();

 private:
  void Draw();

  std::ostream& err_;
  std::vector<std::string> names_;
  std::vector<std::string> texts_;
  std::function<std::size_t()> width_;
  std::function<std::size_t()> rows_;
  std::size_t drawn_ = 0;  // lines on the terminal; the cursor is on the line below them
  bool closed_ = false;
  bool stale_ = false;  // a text changed since the last draw
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace orbex
