// The run on its own, as a front end other than the window uses it: RunSettings in, typed reports
// out, with a scripted device behind the fake transports; and copies of the test package to
// change.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "run/ScriptedDevice.h"
#include "run/UpdateRun.h"
#include "support/FakeClock.h"
#include "support/FakeTransports.h"
#include "support/ScratchDir.h"

namespace orbex::test {

inline const std::string kPackage = ORBEX_TEST_DATA_DIR "/package";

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
  void OnOverallProgress(int32_t percent) override { percents.push_back(percent); }
  void OnWarning(const std::string& text) override { warnings.push_back(text); }
  void OnSilenceWarning(const std::string& text) override { silence_warnings.push_back(text); }
  void OnSilence(uint32_t silent_ms, uint32_t limit_ms) override {
    silences.push_back(silent_ms / 1000);
    (void)limit_ms;
  }
  void OnSendFailed(const std::string& text) override { send_failures.push_back(text); }
  void OnComponent(const ComponentReport& report) override {
    reports.push_back(report);
    if (report.phase != ComponentPhase::kEnded) return;
    static const char* const kResults[] = {"none", "done", "skipped", "failed"};
    std::string text = (report.card.empty() ? "-" : report.card) + " | " + report.name + " | " + report.file +
                       " | " + kResults[static_cast<int>(report.result)] + " | " + report.detail;
    if (report.bytes_total > 0)
      text += " | " + std::to_string(report.bytes_done) + "/" + std::to_string(report.bytes_total) + " bytes";
    components.push_back(text);
  }

  std::vector<std::string> status, devices, versions_read, versions_written, warnings, silence_warnings,
      send_failures, components;
  std::vector<ComponentReport> reports;  // every phase of every component
  std::vector<int32_t> percents;
  std::vector<uint32_t> silences;  // whole seconds
  std::pair<int32_t, int32_t> main_script{};
  std::optional<RunOutcome> outcome;
};

class RunOnItsOwn {
 public:
  RunOnItsOwn() : run(transports, observer, clock) {
    transports.serial->responder = [this](const std::string& text) {
      if (!first_sent_at) first_sent_at = clock.NowMs();
      last_sent_at = clock.NowMs();
      device.Hear(text);
      if (text != last_answered || device.outbox.empty()) return;
      device.outbox.back() = last_answer;
      device.silent = true;
    };
  }

  const RunOutcome& RunToEnd(RunSettings settings) {
    run.Tick();  // the idle step
    EXPECT_TRUE(run.Start(std::move(settings)));
    RunFor(50000, [] { return false; });
    EXPECT_TRUE(observer.outcome) << "the run did not end";
    static const RunOutcome kNone{};
    return observer.outcome ? *observer.outcome : kNone;
  }

  // Ticks, the clock moving on by the timer's interval, until the run ends or `until` holds.
  // `answer` stands in for the device: by default the scripted one's answers are delivered.
  void RunFor(int ticks, const std::function<bool()>& until) {
    for (int i = 0; i < ticks && !observer.outcome && !until(); ++i) {
      clock.Advance(run.Timer().Interval());
      run.Tick();
      while (!device.outbox.empty() && !until()) {
        const std::string answer = device.outbox.front();
        device.outbox.pop_front();
        transports.serial->Receive(noise.empty() ? answer : noise);
      }
    }
  }

  FakeTransportFactory transports;
  RecordingObserver observer;
  ScriptedDevice device;
  FakeClock clock;
  UpdateRun run;
  std::optional<uint32_t> first_sent_at;
  uint32_t last_sent_at = 0;
  std::string noise;  // when set, what the device sends instead of each answer
  // When set, the device answers this command with `last_answer` and then falls silent.
  std::string last_answered;
  std::string last_answer;
};

// A copy of the test package whose main script starts with the given lines.
class PackageCopy {
 public:
  explicit PackageCopy(const std::string& first_lines) : dir_("package_copy") {
    std::filesystem::copy(kPackage, dir_.Path(), std::filesystem::copy_options::recursive);
    std::ifstream in(dir_.Path() / "script.ini", std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir_.Write("script.ini", first_lines + script);
  }
  std::string Folder() const { return dir_.Path().string(); }
  const std::filesystem::path& Path() const { return dir_.Path(); }
  // Replaces a file of the copy (`name` below its folder).
  void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }

 private:
  ScratchDir dir_;
};

}  // namespace orbex::test
