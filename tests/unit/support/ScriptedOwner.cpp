#include "support/ScriptedOwner.h"

#include <utility>

namespace orbex {

void ScriptedOwner::Attach(Engine& engine, std::function<void()> step) {
  engines_.push_back({&engine, std::move(step)});
  engine.on_send = [this](Engine* e) {
    sent.push_back(e->SentText());
    log.push_back("send " + e->SentText());
    Answer(e->SentText());
  };
  engine.on_receive = [this](Engine* e) { e->SetInput(raw); };
  engine.on_input_changed = [this](Engine* e) { raw = e->Input(); };
  engine.on_busy_changed = [this](Engine* e) {
    busy = e->Busy();
    log.push_back(busy ? "busy 1" : "busy 0");
  };
  engine.on_info = [this](Engine* e) {
    infos.push_back(e->InfoText());
    log.push_back("info " + e->InfoText());
  };
  engine.on_error = [this](Engine* e) {
    errors.push_back(e->ErrorText());
    log.push_back("error " + e->ErrorText());
  };
  engine.on_max_progress_changed = [this](Engine* e) {
    max_progress = e->MaxProgress();
    log.push_back("max " + std::to_string(max_progress));
  };
  engine.on_step_progress = [this](Engine*) {
    ++progress_steps;
    log.push_back("progress");
  };
  // As the main window does: a reported device ID allows programming on every engine.
  engine.on_device_id_changed = [this](Engine* e) {
    device_ids.push_back(e->DeviceId());
    log.push_back("id " + std::to_string(e->DeviceId()));
    for (auto& a : engines_) a.engine->SetUpdateAllowed(true);
  };
  engine.on_speed_up = [this](Engine*) { log.push_back("speedup"); };
  engine.tick_count = [this] { return now; };
  engine.sleep = [this](uint32_t ms) {
    sleeps.push_back(ms);
    now += ms;
  };
}

void ScriptedOwner::Answer(const std::string& text) {
  if (!replies.empty()) {
    raw += replies.front();
    replies.pop_front();
  } else if (responder) {
    raw += responder(text);
  }
}

bool ScriptedOwner::Offer(const std::string& line) {
  for (auto& a : engines_) {
    a.engine->SetInstruction(line);
    a.step();
  }
  for (auto& a : engines_) {
    if (a.engine->Busy()) return true;
  }
  return false;
}

void ScriptedOwner::Step() {
  for (auto& a : engines_) {
    if (a.engine->Busy()) a.step();
  }
}

int ScriptedOwner::RunUntilIdle(int max_steps) {
  for (int steps = 0; steps < max_steps; ++steps) {
    bool any = false;
    for (auto& a : engines_) any = any || a.engine->Busy();
    if (!any) return steps;
    Step();
  }
  return max_steps;
}

}  // namespace orbex
