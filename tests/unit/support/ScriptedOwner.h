// A scripted owner for engine tests: it plays the run's side of the engine contract as the
// engines' host (one raw buffer handed out and taken back, busy mirrored, the device ID allowing
// updates) and records everything the engines report, in order.
//
// Use:
//   InstructionEngine engine;
//   ScriptedOwner owner(engine);          // hosts the engine, with the fake clock
//   ASSERT_TRUE(owner.Offer("RS"));       // Claim, as the run offers a line
//   owner.Step();                         // one Step of every busy engine
//   owner.Device(".");                    // the device's answer lands in the raw buffer
//   owner.RunUntilIdle();                 // steps until no engine is busy
//   EXPECT_EQ(owner.sent, (std::vector<std::string>{"RS"}));
//
// Answers may also be scripted ahead: Reply(".") queues one answer that is appended to the raw
// buffer right after the engine's next send (one queued answer per send, in order), and
// `responder`, when set, answers every send the queue does not cover. `log` keeps every event
// as a short text ("busy 1", "send RS", "info Reset", "error ...", "max 2", "progress", "id 42",
// and "input <rest>" when log_input is set) so tests can check the order of events. The engines'
// clock is `clock`; Step moves it on by `ms_per_step` first. Several engines
// may be attached: they share the one raw buffer and are offered lines in the order of attachment.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/Engine.h"
#include "support/FakeClock.h"

namespace orbex {

class ScriptedOwner : public EngineHost {
 public:
  ScriptedOwner() = default;
  explicit ScriptedOwner(Engine& engine) { Attach(engine); }
  ScriptedOwner(const ScriptedOwner&) = delete;
  ScriptedOwner& operator=(const ScriptedOwner&) = delete;

  // Hosts the engine and gives it the owner's clock.
  void Attach(Engine& engine);

  // Offers a line to every attached engine (Claim), as the run does; true when an engine went
  // busy.
  bool Offer(const std::string& line);
  // One Step of every busy engine.
  void Step();
  // Steps until no engine is busy; returns the steps taken, or max_steps when still busy.
  int RunUntilIdle(int max_steps = 10000);

  // The device's answer arrives now.
  void Device(std::string_view text) { raw += text; }
  // The device answers the engine's next send (queued in order, one per send).
  void Reply(std::string text) { replies.push_back(std::move(text)); }

  std::string raw;  // the owner's raw buffer
  bool busy = false;
  std::vector<std::string> sent;
  std::vector<std::string> infos;
  std::vector<std::string> errors;
  std::vector<int32_t> device_ids;
  std::vector<std::string> log;
  int32_t max_progress = 100;
  int progress_steps = 0;
  std::vector<int32_t> same_versions;  // components whose version read is the expected one
  std::vector<std::string> versions_read, versions_written;  // "component version" / "command version"
  std::vector<int32_t> card_errors, card_ready;
  bool log_input = false;
  int writes = 0;  // changes the device acknowledged
  std::deque<std::string> replies;
  std::function<std::string(const std::string& sent)> responder;

  FakeClock clock;
  uint32_t ms_per_step = 0;  // how far the clock moves on before each Step, as the run's timer would

  // EngineHost
  void SendToDevice(std::string_view text) override;
  std::string ReceivedText() override { return raw; }
  void KeepUnreadText(std::string rest) override;
  void BusyChanged(bool is_busy) override;
  void Info(std::string_view text) override;
  void Failed(std::string_view text) override;
  void ProgressMax(int32_t max) override;
  void ProgressStep() override;
  void DeviceIdentified(int32_t id, std::string_view boot_checksum) override;
  void VersionRead(int32_t component, std::string_view version, bool same) override;
  void VersionWritten(std::string_view command, std::string_view version) override;
  void CardAnswered(int32_t card, bool is_ready) override;
  void DeviceWritten() override { ++writes; }

 private:
  void Answer(const std::string& text);

  std::vector<Engine*> engines_;
};

}  // namespace orbex
