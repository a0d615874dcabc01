#include "server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

namespace orbex::devsim {

namespace {

using Clock = LinePacer::Clock;

FaultPlan MakeFaults(const Options& o) {
  return FaultPlan(o.fault_rules, o.retry_probability, o.seed, o.wrong_tdo, o.wrong_tdo_sum);
}

}  // namespace

Server::Server(const Options& options, std::unique_ptr<Transport> transport, std::ostream& announce)
    : options_(options),
      transport_(std::move(transport)),
      announce_(announce),
      device_(options.device, MakeFaults(options)),
      pacer_(NewPacer()),
      started_(Clock::now()) {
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
    const bool silent =
        silenced_ || suppress_ || (options_.silent_after >= 0 && answers_sent_ >= options_.silent_after);
    std::string tx = r.tx;
    if (!silent && NoiseApplies(r)) tx = options_.noise + tx;
    Log("\"phase\":" + JsonString(r.phase) + ",\"step\":" + JsonString(r.step) +
            ",\"rx\":" + JsonString(r.rx) + ",\"tx\":" + JsonString(tx) + (silent ? ",\"sent\":false" : ""),
        now);
    if (silent) {
      ++link_.suppressed;
      continue;
    }
    ++answers_sent_;
    pacer_->Send(std::move(tx), now);
  }
}

void Server::Deliver(LinePacer::TimePoint now) {
  std::string input = pacer_->TakeInput(now);
  if (!input.empty()) HandleReplies(device_.Feed(input), now);
  outbox_ += pacer_->TakeOutput(now);
  while (!outbox_.empty()) {
    const size_t n = transport_->Write(outbox_);
    if (n == 0) break;
    link_.bytes_out += static_cast<int64_t>(n);
    outbox_.erase(0, n);
  }
}

int Server::Run(int stop_fd) {
  Announce();
  for (;;) {
    auto now = Clock::now();
    Deliver(now);

    std::vector<pollfd> fds;
    fds.push_back(pollfd{stop_fd, POLLIN, 0});
    transport_->AddPollFds(fds, !outbox_.empty());
    std::optional<LinePacer::TimePoint> wake = pacer_->NextDue();
    if (const auto d = transport_->Deadline(); d && (!wake || *d < *wake)) wake = d;
    int timeout = -1;
    if (wake) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 60000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      std::cerr << "orbex-devsim: poll failed\n";
      Finish();
      return 1;
    }
    if (fds[0].revents & POLLIN) return Finish();

    now = Clock::now();
    LinkInput in = transport_->Service(fds, now);
    if (in.session_started) {
      ++link_.sessions;
      device_.StartSession();
      pacer_ = NewPacer();
      outbox_.clear();
      Log("\"event\":\"session-start\"", now);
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
      Log("\"event\":\"session-end\"", now);
      if (options_.once) return Finish();
    }
  }
}

int Server::Finish() {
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
