#include "server.h"

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "hex/IntelHex.h"

namespace orbex::devsim {

namespace {

using Clock = LinePacer::Clock;
using namespace std::chrono_literals;

// Garbage is kept at most this far ahead of the link, and topped up once half of it has gone, so a
// flood costs neither memory nor a wake-up a byte.
constexpr size_t kGarbageAhead = 4096;

FaultPlan MakeFaults(const Options& o) {
  return FaultPlan(o.fault_rules, o.retry_probability, o.seed, o.wrong_tdo, o.wrong_tdo_sum);
}

// The first device: with --fault-unit later than 1, a faultless one.
FaultPlan FirstFaults(const Options& o) { return o.line.fault_unit > 1 ? FaultPlan() : MakeFaults(o); }

// A timed wait wakes some tens of µs late; this much before an answer byte is due the loop stops
// sleeping and watches the link until the byte's time, giving the core up to any other process
// that wants it (many simulators on few cores would otherwise take turns at spinning).
constexpr auto kWatchBeforeAnswer = 100us;

timespec Timeout(Clock::duration wait) {
  wait = std::clamp<Clock::duration>(wait, 0ns, 60s);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
}

// Waits for the descriptors until `wake` (nothing: no time limit), and until `answer_due` to the
// microsecond. Returns what ppoll returns.
int WaitForLink(std::vector<pollfd>& fds, std::optional<Clock::time_point> wake,
                std::optional<Clock::time_point> answer_due) {
  std::optional<Clock::time_point> sleep_until = wake;
  if (answer_due && (!sleep_until || *answer_due - kWatchBeforeAnswer < *sleep_until))
    sleep_until = *answer_due - kWatchBeforeAnswer;
  timespec timeout{};
  if (sleep_until) timeout = Timeout(*sleep_until - Clock::now());
  int ready = ::ppoll(fds.data(), fds.size(), sleep_until ? &timeout : nullptr, nullptr);
  if (ready != 0 || !answer_due || Clock::now() < *answer_due - kWatchBeforeAnswer) return ready;
  const timespec now{};
  while (ready == 0 && Clock::now() < *answer_due) {
    ready = ::ppoll(fds.data(), fds.size(), &now, nullptr);
    if (ready == 0) ::sched_yield();
  }
  return ready;
}

}  // namespace

Server::Server(const Options& options, std::unique_ptr<Transport> transport, std::ostream& announce)
    : options_(options),
      transport_(std::move(transport)),
      announce_(announce),
      device_(options.device, FirstFaults(options)),
      pacer_(NewPacer()),
      started_(Clock::now()) {
  if (options_.line.units > 0) line_.emplace(options_.line, started_);
  if (!options_.transcript.empty()) transcript_ = TranscriptWriter(options_.transcript);
  if (!options_.jtag_trace.empty()) trace_file_.open(options_.jtag_trace, std::ios::binary | std::ios::trunc);
  device_.on_trace = [this](const std::string& line) {
    if (trace_file_.is_open()) trace_file_ << line << '\n' << std::flush;
  };
}

std::unique_ptr<LinePacer> Server::NewPacer() const {
  return std::make_unique<LinePacer>(options_.baud, std::chrono::milliseconds(options_.turnaround_ms),
                                     options_.transport == TransportKind::kUdp);
}

Device Server::NewDevice() const {
  DeviceConfig config = options_.device;
  config.device_id = line_->DeviceId(options_.device.device_id);
  return Device(config, line_->FaultsApply() ? MakeFaults(options_) : FaultPlan());
}

std::string Server::WriteUnitState() const {
  if (options_.state_dir.empty()) return "";
  const std::string dir = options_.state_dir + "/unit" + std::to_string(line_->Unit());
  std::string error = WriteStateDir(dir, device_, speeds_, link_);
  std::ofstream unit(dir + "/unit.txt", std::ios::trunc);
  unit << "unit " << line_->Unit() << "\ndevice_id "
       << hex::WordToHex(line_->DeviceId(options_.device.device_id)) << "\nupdates " << line_->Updates()
       << "\n";
  if (error.empty() && !unit.flush()) error = "cannot write " + dir + "/unit.txt";
  return error;
}

bool Server::AdvanceLine(LinePacer::TimePoint now, int& exit_status) {
  const UnitLine::Change change = line_->Advance(now);
  if (change == UnitLine::Change::kNone) return true;
  pacer_ = NewPacer();
  outbox_.clear();
  garbage_.reset();
  const std::string unit = ",\"unit\":" + std::to_string(line_->Unit());
  std::string error;
  if (change == UnitLine::Change::kLeft) {
    Log("\"event\":\"unit-leave\"" + unit, now);
    error = WriteUnitState();
    if (error.empty() && !line_->Over()) error = transport_->SetAway(true);
  } else {
    device_ = NewDevice();
    device_.on_trace = [this](const std::string& line) {
      if (trace_file_.is_open()) trace_file_ << line << '\n' << std::flush;
    };
    Log("\"event\":\"unit-arrive\"" + unit, now);
    error = transport_->SetAway(false);
  }
  if (!error.empty()) std::cerr << "orbex-devsim: " << error << "\n";
  exit_status = error.empty() ? 0 : 1;
  return error.empty() && !line_->Over();
}

void Server::Announce() { announce_ << transport_->Address() << std::endl; }

void Server::Log(const std::string& fields, LinePacer::TimePoint now) {
  if (!transcript_.IsOpen()) return;
  const double ms = std::chrono::duration<double, std::milli>(now - started_).count();
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", ms);
  transcript_.Write(std::string("{\"t_ms\":") + t + "," + fields + "}");
}

bool Server::NoiseApplies(const Reply& reply) const {
  if (options_.noise.empty()) return false;
  const bool var = reply.phase == Device::PhaseName(Device::Phase::kVariable);
  switch (options_.noise_scope) {
    case NoiseScope::kSync:
      return reply.step == "sync";
    case NoiseScope::kVar:
      return var;
    case NoiseScope::kRaw:
      return !var;
    case NoiseScope::kAll:
      return true;
  }
  return false;
}

void Server::RecordSpeed(int speed) {
  const std::pair<std::string, int> seen(device_.InVariablePhase() ? "var" : "raw", speed);
  if (std::find(speeds_.begin(), speeds_.end(), seen) == speeds_.end()) speeds_.push_back(seen);
}

void Server::HandleReplies(std::vector<Reply> replies, LinePacer::TimePoint now) {
  for (Reply& r : replies) {
    const bool silent = silenced_ || suppress_ || garbage_.has_value() ||
                        (options_.silent_after >= 0 && answers_sent_ >= options_.silent_after);
    std::string tx = r.tx;
    if (!silent && NoiseApplies(r)) tx = options_.noise + tx;
    if (!silent && !r.rx.empty() && r.rx == options_.extra_dot_command) tx = "." + tx;
    Log("\"phase\":" + JsonString(r.phase) + ",\"step\":" + JsonString(r.step) +
            ",\"rx\":" + JsonString(r.rx) + ",\"tx\":" + JsonString(tx) + (silent ? ",\"sent\":false" : ""),
        now);
    if (silent) {
      ++link_.suppressed;
      continue;
    }
    ++answers_sent_;
    if (line_) line_->Saw(r, now);
    pacer_->Send(std::move(tx), now);
    // Acknowledged, and then nothing: the answers that follow it are never sent.
    if (!r.rx.empty() && r.rx == options_.silent_after_command) {
      silenced_ = true;
      Log("\"event\":\"silent\"", now);
    }
    // The device goes wrong right after its first boot loader answer: garbage, and no answer more.
    if (options_.garbage_every && !options_.garbage_from_connect &&
        r.phase != Device::PhaseName(Device::Phase::kVariable)) {
      StartGarbage(now);
    }
  }
}

void Server::StartGarbage(LinePacer::TimePoint now) {
  garbage_.emplace(*options_.garbage_every, now, options_.garbage_byte);
  Log("\"event\":\"garbage\"", now);
}

bool Server::GarbageWanted() const {
  return garbage_ && transport_->PeerPresent() && Backlog() <= kGarbageAhead / 2;
}

void Server::QueueGarbage(LinePacer::TimePoint now) {
  std::string bytes = garbage_->Take(now, kGarbageAhead - Backlog());
  link_.garbage += static_cast<int64_t>(bytes.size());
  pacer_->Send(std::move(bytes), now);
}

void Server::Deliver(LinePacer::TimePoint now) {
  // Each byte reaches the device at its own time on the line, however late the loop woke: its
  // answer, and the transcript, start from there.
  for (auto due = pacer_->NextInputDue(); due && *due <= now; due = pacer_->NextInputDue())
    HandleReplies(device_.Feed(pacer_->TakeInput(*due)), *due);
  if (GarbageWanted()) QueueGarbage(now);
  outbox_ += pacer_->TakeOutput(now);
  while (!outbox_.empty()) {
    const size_t n = transport_->Write(outbox_);
    if (n == 0) break;
    link_.bytes_out += static_cast<int64_t>(n);
    outbox_.erase(0, n);
  }
}

int Server::Run(int stop_fd) {
  // The loop wakes when the pacer's next byte is due; the kernel's default slack of 50 µs on each
  // timed wait would be added to every byte handed on.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  Announce();
  for (;;) {
    auto now = Clock::now();
    Deliver(now);

    std::vector<pollfd> fds;
    fds.push_back(pollfd{stop_fd, POLLIN, 0});
    transport_->AddPollFds(fds, !outbox_.empty());
    std::optional<LinePacer::TimePoint> wake = pacer_->NextDue();
    auto consider = [&](std::optional<LinePacer::TimePoint> t) {
      if (t && (!wake || *t < *wake)) wake = t;
    };
    consider(transport_->Deadline());
    if (line_) consider(line_->Deadline());
    if (GarbageWanted()) consider(garbage_->NextDue());
    // Answers leave at their time to the microsecond; garbage needs no such care.
    const auto answer_due = garbage_ ? std::nullopt : pacer_->NextOutputDue();
    if (WaitForLink(fds, wake, answer_due) < 0 && errno != EINTR) {
      std::cerr << "orbex-devsim: poll failed\n";
      Finish();
      return 1;
    }
    if (fds[0].revents & POLLIN) return Finish();

    now = Clock::now();
    LinkInput in = transport_->Service(fds, now);
    // Between two units no device is on the line: what arrives is lost.
    if (line_ && !line_->Present()) in = LinkInput{};
    if (in.session_started) {
      ++link_.sessions;
      // Another peer takes over (a new datagram sender, a new connection): the one that updated
      // the unit has gone.
      if (line_) line_->SessionEnded(!device_.InVariablePhase(), now);
      device_.StartSession();
      pacer_ = NewPacer();
      outbox_.clear();
      garbage_.reset();
      Log("\"event\":\"session-start\"", now);
      if (options_.garbage_every && options_.garbage_from_connect) StartGarbage(now);
    }
    if (!in.bytes.empty()) {
      if (options_.drop_after >= 0 && !drop_done_ &&
          link_.bytes_in + static_cast<int64_t>(in.bytes.size()) >= options_.drop_after) {
        // The link breaks right after byte N: the device takes what came before, and its answers
        // are lost with the link.
        in.bytes.resize(static_cast<size_t>(options_.drop_after - link_.bytes_in));
        link_.bytes_in += static_cast<int64_t>(in.bytes.size());
        drop_done_ = true;
        const bool udp = options_.transport == TransportKind::kUdp;
        silenced_ = udp;  // datagrams have no link to break: the device falls silent for good
        Log("\"event\":\"drop\"", now);
        suppress_ = true;
        HandleReplies(device_.Feed(pacer_->TakeInput(LinePacer::TimePoint::max()) + in.bytes), now);
        suppress_ = false;
        pacer_ = NewPacer();
        outbox_.clear();
        garbage_.reset();
        if (options_.once && !udp) return Finish();
        if (transport_->Drop()) Announce();
        continue;
      }
      link_.bytes_in += static_cast<int64_t>(in.bytes.size());
      if (in.line_speed) RecordSpeed(*in.line_speed);
      pacer_->Receive(in.bytes, now);
    }
    if (in.session_ended) {
      if (options_.once) {
        // Bytes that came with the peer's departure still reach the device; its answers are lost.
        suppress_ = true;
        HandleReplies(device_.Feed(pacer_->TakeInput(LinePacer::TimePoint::max())), now);
        suppress_ = false;
      }
      garbage_.reset();
      Log("\"event\":\"session-end\"", now);
      if (options_.once) return Finish();
      if (line_) line_->SessionEnded(!device_.InVariablePhase(), now);
    }
    int exit_status = 0;
    if (line_ && !AdvanceLine(Clock::now(), exit_status)) return exit_status;
  }
}

int Server::Finish() {
  // A line writes each unit's state as it leaves; the one under test at the end, here.
  if (line_) {
    const std::string error = line_->Present() ? WriteUnitState() : "";
    if (!error.empty()) std::cerr << "orbex-devsim: " << error << "\n";
    return error.empty() ? 0 : 1;
  }
  if (!options_.state_dir.empty()) {
    const std::string error = WriteStateDir(options_.state_dir, device_, speeds_, link_);
    if (!error.empty()) {
      std::cerr << "orbex-devsim: " << error << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace orbex::devsim
