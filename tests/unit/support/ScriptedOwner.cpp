#include "support/ScriptedOwner.h"

#include <utility>

namespace orbex {

void ScriptedOwner::Attach(TGestionnaire& engine, std::function<void()> step) {
  engines_.push_back({&engine, std::move(step)});
  engine.OnSend = [this](TGestionnaire* e) {
    sent.push_back(e->SentText());
    log.push_back("send " + e->SentText());
    Answer(e->SentText());
  };
  engine.OnReceive = [this](TGestionnaire* e) { e->SetInput(raw); };
  engine.OnChangeBufIn = [this](TGestionnaire* e) { raw = e->Input(); };
  engine.OnChangeBusy = [this](TGestionnaire* e) {
    busy = e->Busy();
    log.push_back(busy ? "busy 1" : "busy 0");
  };
  engine.OnInfo = [this](TGestionnaire* e) {
    infos.push_back(e->InfoText());
    log.push_back("info " + e->InfoText());
  };
  engine.OnError = [this](TGestionnaire* e) {
    errors.push_back(e->ErrorText());
    log.push_back("error " + e->ErrorText());
  };
  engine.OnChangeMaxProgress = [this](TGestionnaire* e) {
    max_progress = e->MaxProgress();
    log.push_back("max " + std::to_string(max_progress));
  };
  engine.OnStepProgress = [this](TGestionnaire*) {
    ++progress_steps;
    log.push_back("progress");
  };
  // As the main window does: a reported device ID allows programming on every engine.
  engine.OnChangeDeviceID = [this](TGestionnaire* e) {
    device_ids.push_back(e->DeviceID());
    log.push_back("id " + std::to_string(e->DeviceID()));
    for (auto& a : engines_) a.engine->SetUpdateAllowed(true);
  };
  engine.OnSpeedUp = [this](TGestionnaire*) { log.push_back("speedup"); };
  engine.TickCount = [this] { return now; };
  engine.Sleep = [this](uint32_t ms) {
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
