/*
 * Keeps a queue of chunks for each direction and works out, from the time passed in, how many
 * bytes of a chunk have crossed the line. Receive and Send append a chunk that starts no earlier
 * than the previous one ends. TakeInput and TakeOutput hand on what is due from the front and
 * count it in `done`, which the methods that tell the next due time read too.
 */
#include "line_pacer.h"

#include <algorithm>

namespace orbex::devsim {

namespace {
constexpr int64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
}

// The division drops the fraction of a nanosecond: 9600 baud gives 1041666 ns a byte. Testing baud
// 0 first avoids a division by zero.
LinePacer::LinePacer(uint32_t baud, Duration turnaround, bool whole_answers)
    : byte_time_(baud == 0 ? Duration::zero() : Duration(kBitsPerByte * 1'000'000'000LL / baud)),
      turnaround_(turnaround),
      whole_answers_(whole_answers) {}

LinePacer::TimePoint LinePacer::EndOf(const Chunk& chunk) const {
  return chunk.start + byte_time_ * static_cast<int64_t>(chunk.bytes.size());
}

size_t LinePacer::DueBytes(const Chunk& chunk, TimePoint now) const {
  if (now < chunk.start) return 0;
  // Must come before the division, which a zero byte time would break.
  if (byte_time_ == Duration::zero()) return chunk.bytes.size();
  const auto whole = static_cast<size_t>((now - chunk.start) / byte_time_);
  return std::min(whole, chunk.bytes.size());
}

void LinePacer::Receive(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  const TimePoint start = input_free_ ? std::max(now, *input_free_) : now;
  input_.push_back(Chunk{std::string(bytes), start, 0});
  input_free_ = EndOf(input_.back());
}

std::string LinePacer::TakeInput(TimePoint now) {
  std::string out;
  while (!input_.empty()) {
    Chunk& c = input_.front();
    const size_t due = DueBytes(c, now);
    out.append(c.bytes, c.done, due - c.done);
    c.done = due;
    // Later chunks start no earlier than this one ends, so nothing behind it can be due.
    if (c.done < c.bytes.size()) break;
    input_.pop_front();
  }
  return out;
}

void LinePacer::Send(std::string bytes, TimePoint ready) {
  if (bytes.empty()) return;
  ready += turnaround_;
  const TimePoint start = output_free_ ? std::max(ready, *output_free_) : ready;
  output_.push_back(Chunk{std::move(bytes), start, 0});
  output_free_ = EndOf(output_.back());
}

std::string LinePacer::TakeOutput(TimePoint now) {
  std::string out;
  while (!output_.empty()) {
    Chunk& c = output_.front();
    const size_t due = DueBytes(c, now);
    // Leaves `done` at 0, so an answer goes out whole or not at all.
    if (whole_answers_ && due < c.bytes.size()) break;
    out.append(c.bytes, c.done, due - c.done);
    c.done = due;
    if (c.done < c.bytes.size()) break;
    output_.pop_front();
  }
  return out;
}

size_t LinePacer::QueuedOutput() const {
  size_t queued = 0;
  for (const Chunk& c : output_) queued += c.bytes.size() - c.done;
  return queued;
}

std::optional<LinePacer::TimePoint> LinePacer::NextInputDue() const {
  if (input_.empty()) return std::nullopt;
  const Chunk& c = input_.front();
  // With three bytes handed on, the fourth is across after four byte times.
  return c.start + byte_time_ * static_cast<int64_t>(c.done + 1);
}

std::optional<LinePacer::TimePoint> LinePacer::NextOutputDue() const {
  if (output_.empty()) return std::nullopt;
  const Chunk& c = output_.front();
  return whole_answers_ ? EndOf(c) : c.start + byte_time_ * static_cast<int64_t>(c.done + 1);
}

std::optional<LinePacer::TimePoint> LinePacer::NextDue() const {
  const auto in = input_.empty() ? std::nullopt : std::optional<TimePoint>(EndOf(input_.front()));
  const auto out = NextOutputDue();
  if (!in || !out) return in ? in : out;
  return std::min(*in, *out);
}

}  // namespace orbex::devsim
