// The simulator's one loop: the link, the line-rate emulation, the device and the link faults
// (noise, silence, a dropped link), with the transcript, the trace and the state written out.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device.h"
#include "line_pacer.h"
#include "options.h"
#include "state_dump.h"
#include "transcript.h"
#include "transports.h"
#include "unit_line.h"

namespace orbex::devsim {

class Server {
 public:
  // `announce` receives the link's address, once at start and again when the link is offered anew.
  Server(const Options& options, std::unique_ptr<Transport> transport, std::ostream& announce);

  // Runs until `stop_fd` becomes readable (a signal) or, with --once, the peer goes away.
  // Returns the exit status.
  int Run(int stop_fd);

  const Device& SimulatedDevice() const { return device_; }

 private:
  void Announce();
  void Deliver(LinePacer::TimePoint now);
  void HandleReplies(std::vector<Reply> replies, LinePacer::TimePoint now);
  void RecordSpeed(int speed);
  void Log(const std::string& fields, LinePacer::TimePoint now);
  bool NoiseApplies(const Reply& reply) const;
  size_t Backlog() const { return outbox_.size() + pacer_->QueuedOutput(); }
  void StartGarbage(LinePacer::TimePoint now);
  bool GarbageWanted() const;
  void QueueGarbage(LinePacer::TimePoint now);
  std::unique_ptr<LinePacer> NewPacer() const;
  int Finish();
  // --units: the unit under test leaves or the next one arrives, as the line's clock says; false
  // when the simulator must end (the last unit left, or its state could not be written).
  bool AdvanceLine(LinePacer::TimePoint now, int& exit_status);
  Device NewDevice() const;
  std::string WriteUnitState() const;

  Options options_;
  std::unique_ptr<Transport> transport_;
  std::ostream& announce_;
  Device device_;
  std::unique_ptr<LinePacer> pacer_;
  TranscriptWriter transcript_;
  std::ofstream trace_file_;
  std::string outbox_;  // bytes due on the line that the link has not taken yet
  std::vector<std::pair<std::string, int>> speeds_;
  LinkCounters link_;
  int64_t answers_sent_ = 0;
  bool drop_done_ = false;  // the link was dropped once already
  bool silenced_ = false;   // no answer leaves any more
  bool suppress_ = false;   // the answers being handled are lost
  // The --flood, --flood-from-connect or --trickle garbage under way in this session.
  std::optional<GarbageStream> garbage_;
  LinePacer::TimePoint started_;
  std::optional<UnitLine> line_;  // --units
};

}  // namespace orbex::devsim
