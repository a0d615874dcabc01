// The run on its own, as a front end other than the window uses it: RunSettings in, typed reports
// out, with a scripted device behind the fake transports.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/ScriptedDevice.h"
#include "run/UpdateRun.h"
#include "support/FakeTransports.h"

namespace orbex {
namespace {

using Lines = std::vector<std::string>;

const std::string kPackage = ORBEX_TEST_DATA_DIR "/package";

struct RecordingObserver : UpdateRunObserver {
  void OnStatus(const std::string& text) override { status.push_back(text); }
  void OnProgress(ProgressLevel level, int32_t position, int32_t max) override {
    if (level == ProgressLevel::kMainScript) main_script = {position, max};
  }
  void OnDeviceIdentified(int32_t id, const std::string& boot_checksum) override {
    devices.push_back(std::to_string(id) + " " + boot_checksum);
  }
  void OnVersionRead(int32_t component, const std::string& version, bool same) override {
    versions_read.push_back(std::to_string(component) + " " + version + (same ? " same" : " other"));
  }
  void OnVersionWritten(const std::string& command, const std::string& version) override {
    versions_written.push_back(command + " " + version);
  }
  void OnRunEnded(const RunOutcome& ended) override { outcome = ended; }

  Lines status, devices, versions_read, versions_written;
  std::pair<int32_t, int32_t> main_script{};
  std::optional<RunOutcome> outcome;
};

class RunOnItsOwn {
 public:
  RunOnItsOwn() : run(transports, ui, observer) {
    for (Engine* engine :
         std::vector<Engine*>{&run.BootLoader(), &run.Instructions(), &run.Psd(), &run.Jtag()}) {
      engine->tick_count = [this] { return now; };
      engine->sleep = [](uint32_t) {};
    }
    transports.serial->responder = [this](const std::string& text) { device.Hear(text); };
  }

  const RunOutcome& RunToEnd(RunSettings settings) {
    run.Tick();  // the idle step
    EXPECT_TRUE(run.Start(std::move(settings)));
    for (int i = 0; i < 5000 && !observer.outcome; ++i) {
      now += run.Timer().Interval();
      run.Tick();
      while (!device.outbox.empty()) {
        const std::string answer = device.outbox.front();
        device.outbox.pop_front();
        transports.serial->Receive(answer);
      }
    }
    EXPECT_TRUE(observer.outcome) << "the run did not end";
    static const RunOutcome kNone{};
    return observer.outcome ? *observer.outcome : kNone;
  }

  FakeTransportFactory transports;
  RecordingUserInterface ui;
  RecordingObserver observer;
  test::ScriptedDevice device;
  UpdateRun run;
  uint32_t now = 0;
};

TEST(UpdateRunOnItsOwn, ReportsIdentityVersionsAndProgressThroughTheObserver) {
  RunOnItsOwn r;
  RunSettings settings;
  settings.base_folder = kPackage;
  settings.link.serial_port = "COM4";
  const RunOutcome& outcome = r.RunToEnd(settings);

  EXPECT_EQ(outcome.end, RunEnd::kCompleted);
  EXPECT_EQ(outcome.error.code, RunErrorCode::kNone);
  EXPECT_EQ(outcome.script_file, kPackage + "/script.ini");
  EXPECT_EQ(r.transports.serial->port, "COM4");
  // The device's boot checksum 1FFF is shown with the boot loader's offset, as in the status box.
  EXPECT_EQ(r.observer.devices, (Lines{std::to_string(0x00AB) + " BFFF"}));
  EXPECT_EQ(r.observer.versions_read, (Lines{"0 0000 other"}));
  EXPECT_EQ(r.observer.versions_written, (Lines{"V0 0102", "V8 0100", "OP 0000"}));
  EXPECT_EQ(r.observer.status.front(), "Click on button START to begin program operation");
  EXPECT_EQ(r.observer.status.back(), "Program operation completed");
  EXPECT_EQ(r.observer.main_script.first, r.observer.main_script.second);
  EXPECT_EQ(r.run.State(), RunState::kIdle);
}

TEST(UpdateRunOnItsOwn, ReadIdAndManualModeComeFromTheSettings) {
  {
    RunOnItsOwn r;
    RunSettings settings;
    settings.base_folder = kPackage;
    settings.read_id = true;
    EXPECT_EQ(r.RunToEnd(settings).script_file, kPackage + "/readid.ini");
    EXPECT_TRUE(r.observer.versions_written.empty());
  }
  {
    // Without the motherboard its card script is never read: only the closing steps write.
    RunOnItsOwn r;
    RunSettings settings;
    settings.base_folder = kPackage;
    settings.parts.manual = true;
    settings.parts.motherboard = false;
    EXPECT_EQ(r.RunToEnd(settings).end, RunEnd::kCompleted);
    EXPECT_EQ(r.observer.versions_written, (Lines{"OP 0000"}));
  }
}

TEST(UpdateRunOnItsOwn, AHostEndsARunWithItsOwnErrorOrStopsIt) {
  {
    RunOnItsOwn r;
    r.device.silent = true;
    RunSettings settings;
    settings.base_folder = kPackage;
    r.run.Tick();
    r.run.Start(settings);
    r.run.Tick();
    r.run.Fail(RunErrorCode::kNoAnswer, "No answer from the device");
    r.run.Tick();
    r.run.Tick();
    ASSERT_TRUE(r.observer.outcome);
    EXPECT_EQ(r.observer.outcome->error.code, RunErrorCode::kNoAnswer);
    EXPECT_FALSE(r.observer.outcome->partly_programmed);  // nothing was written yet
    EXPECT_EQ(r.observer.outcome->error.script_path, kPackage + "/script.ini");
    EXPECT_EQ(r.ui.errors, (Lines{"No answer from the device\r\n" + kPackage + "/script.ini"}));
  }
  {
    RunOnItsOwn r;
    r.device.silent = true;
    RunSettings settings;
    settings.base_folder = kPackage;
    r.run.Tick();
    r.run.Start(settings);
    r.run.Tick();
    EXPECT_FALSE(r.run.Start(settings));  // one run at a time
    r.run.Stop();
    ASSERT_TRUE(r.observer.outcome);
    EXPECT_EQ(r.observer.outcome->end, RunEnd::kStopped);
    EXPECT_EQ(r.observer.outcome->error.code, RunErrorCode::kStopped);
    EXPECT_FALSE(r.transports.serial->opened);
  }
}

// Input no engine can use is bounded: a flood ends the run with its own error, the buffer kept small.
TEST(UpdateRunOnItsOwn, AFloodOfInputEndsTheRun) {
  RunOnItsOwn r;
  RunSettings settings;
  settings.base_folder = kPackage;
  r.run.Tick();
  r.run.Start(settings);
  for (int i = 0; i < 2000 && r.run.State() != RunState::kCardLineWait; ++i) {
    r.now += r.run.Timer().Interval();
    r.run.Tick();
    while (!r.device.outbox.empty()) {
      const std::string answer = r.device.outbox.front();
      r.device.outbox.pop_front();
      r.transports.serial->Receive(answer);
    }
  }
  ASSERT_EQ(r.run.State(), RunState::kCardLineWait);
  r.device.silent = true;
  const std::string garbage(4096, 'Z');
  for (int i = 0; i < 100 && !r.observer.outcome; ++i) {
    r.transports.serial->Receive(garbage);
    r.run.Tick();
  }
  ASSERT_TRUE(r.observer.outcome);
  EXPECT_EQ(r.observer.outcome->error.code, RunErrorCode::kUnexpectedAnswer);
  EXPECT_EQ(r.observer.outcome->error.text, "Unexpected answer from the device");
}

}  // namespace
}  // namespace orbex
