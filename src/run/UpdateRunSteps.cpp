// The update run's stepping: a chain of steps that need no wait, and the dispatch of a step to the
// function of the run's state.
#include "run/UpdateRun.h"

namespace orbex {

namespace {

// A chain of steps that need no wait yields to the event loop after this long, or this many steps.
constexpr uint32_t kStepChainBudgetMs = 4;
constexpr int kStepChainMaxSteps = 256;

}  // namespace

void UpdateRun::Step() {
  const uint32_t started = NowMs();
  for (int steps = 0; steps < kStepChainMaxSteps; ++steps) {
    const RunState before = state_;
    const int32_t script_line = script_line_;
    const int32_t card_line = card_line_;
    step_acted_ = false;
    step_sent_ = false;
    const bool was_pausing = Pausing();
    StepOnce();
    // A pause that ended tells its owner nothing, yet the next line may go at once.
    if (was_pausing && !Pausing()) step_acted_ = true;
    if (!MayStepAgain(before, script_line, card_line) || NowMs() - started >= kStepChainBudgetMs) return;
  }
}

bool UpdateRun::MayStepAgain(RunState before, int32_t script_line, int32_t card_line) const {
  // Something sent waits for its answer; a step that changed nothing waits for the device or time.
  if (step_sent_) return false;
  if (!step_acted_ && state_ == before && script_line_ == script_line && card_line_ == card_line)
    return false;
  // Only the handshake with the boot loader once it has answered ".", the walk through the
  // scripts and the closing steps; the device query, the "%" repeated every second step while
  // the boot loader says nothing usable, the completion and the error path keep their pace.
  switch (state_) {
    case RunState::kSyncWait: {
      const BootLoaderEngine::State boot = boot_loader_->CurrentState();
      return boot != BootLoaderEngine::State::kSync && boot != BootLoaderEngine::State::kSyncAnswer;
    }
    case RunState::kNextLine:
    case RunState::kLineWait:
    case RunState::kNextCardLine:
    case RunState::kCardLineWait:
    case RunState::kBootOption:
    case RunState::kBootOptionWait:
    case RunState::kVersionWait:
    case RunState::kFinish:
    case RunState::kFinishWait:
      return true;
    default:
      return false;
  }
}

void UpdateRun::StepOnce() {
  in_step_ = true;
  if (input_overflowed_) EndOnOverflowedInput();
  Dispatch();
  in_step_ = false;
  if (link_failure_) {
    const std::string text = std::move(*link_failure_);
    link_failure_.reset();
    if (Running()) ReportRunError(RunErrorCode::kLinkLost, text);
  }
}

void UpdateRun::Dispatch() {
  switch (state_) {
    case RunState::kIdle:
      EnterIdle();
      break;
    case RunState::kStart:
      ReadScriptAndOpenLink();
      break;
    case RunState::kQueryDevice:
      QueryDevice();
      break;
    case RunState::kWaitDevice:
      AwaitDeviceType();
      break;
    case RunState::kSynchronize:
      Synchronize();
      break;
    case RunState::kSyncWait:
      AwaitSync();
      break;
    case RunState::kError:
      CloseAfterError();
      break;
    case RunState::kFinish:
      SendFinish();
      break;
    case RunState::kFinishWait:
      AwaitFinish();
      break;
    case RunState::kCompleted:
      Complete();
      break;
    case RunState::kNextLine:
      NextScriptLine();
      break;
    case RunState::kLineWait:
      AwaitScriptLine();
      break;
    case RunState::kNextCardLine:
      NextCardLine();
      break;
    case RunState::kCardLineWait:
      AwaitCardLine();
      break;
    case RunState::kBootOption:
      WriteBootOption();
      break;
    case RunState::kBootOptionWait:
      AwaitBootOptionThenWriteVersion();
      break;
    case RunState::kVersionWait:
      AwaitVersion();
      break;
  }
}

}  // namespace orbex
