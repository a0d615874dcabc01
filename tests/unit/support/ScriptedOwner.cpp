/*
 * Plays the host of one or more engines without a run or a device. An engine's sends and reports
 * become entries in plain lists and in one ordered log, while answers gather in a single raw
 * buffer. A send is answered at once, before the engine's call returns, and the engine finds the
 * text when it next asks for what was received.
 */
#include "support/ScriptedOwner.h"

#include <utility>

namespace orbex {

void ScriptedOwner::Attach(Engine& engine) {
  engines_.push_back(&engine);
  engine.SetHost(this);
  engine.SetClock(clock);
}

void ScriptedOwner::SendToDevice(std::string_view text) {
  sent.emplace_back(text);
  log.push_back("send " + std::string(text));
  Answer(std::string(text));
}

void ScriptedOwner::KeepUnreadText(std::string rest) {
  // Replaces the buffer instead of adding to it: ReceivedText hands out a copy and leaves the
  // buffer full, so the engine's rest is what remains.
  raw = std::move(rest);
  if (log_input) log.push_back("input " + raw);
}

void ScriptedOwner::BusyChanged(bool is_busy) {
  busy = is_busy;
  log.push_back(busy ? "busy 1" : "busy 0");
}

void ScriptedOwner::Info(std::string_view text) {
  infos.emplace_back(text);
  log.push_back("info " + std::string(text));
}

void ScriptedOwner::Failed(std::string_view text) {
  errors.emplace_back(text);
  log.push_back("error " + std::string(text));
}

void ScriptedOwner::ProgressMax(int32_t max) {
  max_progress = max;
  log.push_back("max " + std::to_string(max_progress));
}

void ScriptedOwner::ProgressStep() {
  ++progress_steps;
  log.push_back("progress");
}

// As the run does: a reported device ID allows programming on every engine.
void ScriptedOwner::DeviceIdentified(int32_t id, std::string_view /*boot_checksum*/) {
  device_ids.push_back(id);
  log.push_back("id " + std::to_string(id));
  for (Engine* engine : engines_) engine->SetUpdateAllowed(true);
}

void ScriptedOwner::VersionRead(int32_t component, std::string_view version, bool same) {
  versions_read.push_back(std::to_string(component) + " " + std::string(version));
  if (same) same_versions.push_back(component);
}

void ScriptedOwner::VersionWritten(std::string_view command, std::string_view version) {
  versions_written.push_back(std::string(command) + " " + std::string(version));
}

void ScriptedOwner::CardAnswered(int32_t card, bool is_ready) {
  (is_ready ? card_ready : card_errors).push_back(card);
}

void ScriptedOwner::Answer(const std::string& text) {
  // A queued reply wins, and the responder is then not asked about this send.
  if (!replies.empty()) {
    raw += replies.front();
    replies.pop_front();
  } else if (responder) {
    raw += responder(text);
  }
}

bool ScriptedOwner::Offer(const std::string& line) {
  bool taken = false;
  // Claim stands left of the "or", so later engines are offered the line even when an earlier one
  // took it.
  for (Engine* engine : engines_) taken = engine->Claim(line) || taken;
  return taken;
}

void ScriptedOwner::Step() {
  clock.Advance(ms_per_step);
  for (Engine* engine : engines_) {
    // Busy is asked just before each Step, so an engine made busy by an earlier one in the list
    // steps in the same pass.
    if (engine->Busy()) engine->Step();
  }
}

int ScriptedOwner::RunUntilIdle(int max_steps) {
  // Returns 0 when nothing was busy at the start.
  for (int steps = 0; steps < max_steps; ++steps) {
    bool any = false;
    for (Engine* engine : engines_) any = any || engine->Busy();
    if (!any) return steps;
    Step();
  }
  return max_steps;
}

}  // namespace orbex
