// The live side of the command line's output: the run's overall share as JSON "progress" events,
// held to a few a second, and the progress line on a terminal (or a station's row), which counts
// the device's silence and is taken off before any other line is printed.
#include <QCoreApplication>
#include <QTimer>

#include "cli/CliOutput.h"

namespace orbex {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// A "progress" event at most this often while the run goes on, and the last one when it ends:
// never more than four in a second.
constexpr auto kProgressEvery = std::chrono::milliseconds(334);

}  // namespace

void CliOutput::OverallProgress(int32_t percent) {
  if (percent == percent_) return;
  percent_ = percent;
  waiting_.clear();
  if (settings_.quiet) return;
  if (settings_.json) {
    FlushProgress(percent == 100);
    return;
  }
  DrawProgressLine(false);
}

void CliOutput::Silence(uint32_t silent_ms, uint32_t limit_ms) {
  waiting_ = WaitingText(silent_ms, limit_ms);
  if (settings_.json) {
    FlushProgress(false);
    return;
  }
  DrawProgressLine(true);
}

void CliOutput::FlushProgress(bool force) {
  if (!settings_.json || settings_.quiet || percent_ < 0 || percent_ == percent_sent_) return;
  if (ended_run_ && !force) return;  // "done" was the run's last line
  const auto now = std::chrono::steady_clock::now();
  if (!force && percent_sent_ >= 0 && now - percent_sent_at_ < kProgressEvery) {
    // A run may pause for a while (a "wait", the pause before a play) with nothing else to say.
    if (!QCoreApplication::instance()) return;
    if (!progress_timer_) {
      progress_timer_ = std::make_unique<QTimer>();
      progress_timer_->setSingleShot(true);
      QObject::connect(progress_timer_.get(), &QTimer::timeout, [this] { FlushProgress(false); });
    }
    if (!progress_timer_->isActive())
      progress_timer_->start(
          std::chrono::ceil<std::chrono::milliseconds>(percent_sent_at_ + kProgressEvery - now));
    return;
  }
  percent_sent_ = percent_;
  percent_sent_at_ = now;
  Event("progress", {{"percent", percent_}});
}

void CliOutput::ClearProgressLine() {
  if (settings_.progress_block) {
    settings_.progress_block->Hide();
    return;
  }
  if (!progress_shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  progress_shown_ = false;
}

void CliOutput::RestoreProgressBlock() {
  if (settings_.progress_block && !settings_.quiet) settings_.progress_block->Show();
}

std::string CliOutput::LiveLine(std::size_t width) const {
  const ComponentReport* component = current_ ? &*current_ : nullptr;
  // A station's row says what its run is doing when no component is under way.
  std::string note = waiting_;
  if (note.empty() && !component && settings_.progress_block) note = EscapeControls(last_status_);
  // A watching link's counters stand before what it does, or alone while it waits.
  if (!component && !watch_note_.empty()) note = watch_note_;
  if (!watch_line_.empty() && !component) note = watch_line_ + (note.empty() ? "" : "; " + note);
  return ProgressLineText(component, percent_, note, width);
}

void CliOutput::DrawProgressLine(bool force) {
  if (settings_.quiet || settings_.json) return;
  const auto now = std::chrono::steady_clock::now();
  if (ProgressBlock* block = settings_.progress_block) {
    if (!ended_run_ && (force || now - last_draw_ >= kRedrawEvery)) {
      last_draw_ = now;
      block->SetLine(settings_.progress_row, LiveLine(block->TextWidth(settings_.progress_row)));
    }
    block->Show();
    return;
  }
  if (ended_run_ || !settings_.progress_width) return;
  if (!force && progress_shown_ && now - last_draw_ < kRedrawEvery) return;
  const std::size_t width = settings_.progress_width();
  const std::string line = width == 0 ? "" : LiveLine(width);
  if (line.empty()) {
    ClearProgressLine();
    return;
  }
  if (progress_shown_ && line == progress_text_) return;
  last_draw_ = now;
  err_ << '\r' << line << "\x1b[K" << std::flush;
  progress_shown_ = true;
  progress_text_ = line;
}

}  // namespace orbex
