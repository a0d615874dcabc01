// Line-rate emulation: bytes cross the line one after the other at the set bit rate, 8N1 (ten bits a
// byte), in both directions; each answer waits a turnaround time before it starts. Pure arithmetic on
// the times it is given, so it is tested without a clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace orbex::devsim {

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // baud 0: no pacing. `whole_answers`: output leaves only as complete answers (one datagram each).
  LinePacer(uint32_t baud, Duration turnaround, bool whole_answers = false);

  Duration ByteTime() const { return byte_time_; }

  // Bytes that reached the device's end of the line at `now`.
  void Receive(std::string_view bytes, TimePoint now);
  // The received bytes whose last bit has arrived by `now`.
  std::string TakeInput(TimePoint now);

  // An answer ready at `ready`; it starts after the turnaround and after the previous answer.
  void Send(std::string bytes, TimePoint ready);
  // The answer bytes (or complete answers) that have crossed the line by `now`.
  std::string TakeOutput(TimePoint now);

  // When the next received byte reaches the device, and when the next answer byte (or complete
  // answer) has crossed the line; nothing when all is delivered.
  std::optional<TimePoint> NextInputDue() const;
  std::optional<TimePoint> NextOutputDue() const;
  // When the loop must wake: the next answer byte, or the end of the request on the line. A device
  // answers nothing before a request's last byte, and TakeInput still hands each byte on at its own
  // time, so waking for every received byte would only cost a wake-up a byte.
  std::optional<TimePoint> NextDue() const;
  bool Idle() const { return input_.empty() && output_.empty(); }
  // Answer bytes given to Send that TakeOutput has not handed on yet.
  size_t QueuedOutput() const;

 private:
  struct Chunk {
    std::string bytes;
    TimePoint start;  // when its first bit starts on the line
    size_t done = 0;  // bytes already handed on
  };
  size_t DueBytes(const Chunk& chunk, TimePoint now) const;
  TimePoint EndOf(const Chunk& chunk) const;

  Duration byte_time_;
  Duration turnaround_;
  bool whole_answers_;
  std::deque<Chunk> input_;
  std::deque<Chunk> output_;
  std::optional<TimePoint> input_free_;   // when the receiving line is free again
  std::optional<TimePoint> output_free_;  // when the sending line is free again
};

}  // namespace orbex::devsim
