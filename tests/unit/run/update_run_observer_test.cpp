// The run on its own, as a front end other than the window uses it: RunSettings in, typed reports
// out, with a scripted device behind the fake transports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engines/Engine.h"
#include "hex/TextLines.h"
#include "run/RunOnItsOwn.h"
#include "run/RunReport.h"

namespace orbex {
namespace {

using test::kPackage;
using test::PackageCopy;
using test::RecordingObserver;
using test::RunOnItsOwn;
using Lines = std::vector<std::string>;

std::string Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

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
  // What the run read of the device comes with its outcome.
  EXPECT_EQ(outcome.identity.device_id, 0x00AB);
  EXPECT_EQ(outcome.identity.boot_checksum, "BFFF");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(outcome.identity.versions, (Pairs{{"T0", "0000"}}));
  EXPECT_EQ(outcome.identity.identities, (Pairs{{"JTAG", "12345678"}}));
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
    // The core opens no box: the front end renders the outcome.
    EXPECT_EQ(ErrorBoxText(*r.observer.outcome), "No answer from the device\r\n" + kPackage + "/script.ini");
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

// The error box's text is the error, CR LF and the script's path, nothing between; all else comes
// after an empty line: the package's first ten problems and how many more, the partly programmed
// line, then the hints as the front end names them.
TEST(RunReport, ErrorBoxBeginsWithTheErrorAndItsScript) {
  const auto problems = [](int count) {
    std::vector<PackageProblem> list;
    for (int i = 1; i <= count; ++i) {
      PackageProblem problem;
      problem.file = "MB/script.ini";
      problem.line = i;
      problem.message = "problem " + std::to_string(i);
      list.push_back(problem);
    }
    return list;
  };
  std::string ten_problems;
  for (int i = 1; i <= 10; ++i)
    ten_problems += "MB/script.ini:" + std::to_string(i) + ": problem " + std::to_string(i) + "\r\n";
  const std::string partly = "The device is partly programmed: run the update again before switching it off.";
  const std::string no_answer =
      "The device stopped answering: check the cable, the power and the port, then run the update again.";
  struct Case {
    const char* name;
    RunErrorCode code;
    std::vector<PackageProblem> problems;
    bool partly_programmed;
    std::string details;
  };
  const Case cases[] = {
      {"nothing to add", RunErrorCode::kEngineFailed, {}, false, ""},
      {"partly programmed", RunErrorCode::kEngineFailed, {}, true, partly},
      {"a hint", RunErrorCode::kNoAnswer, {}, false, no_answer},
      {"partly programmed, then the hint", RunErrorCode::kNoAnswer, {}, true, partly + "\r\n" + no_answer},
      {"one problem", RunErrorCode::kPackageInvalid, problems(1), false, "MB/script.ini:1: problem 1"},
      {"ten problems, all shown", RunErrorCode::kPackageInvalid, problems(10), false,
       ten_problems.substr(0, ten_problems.size() - 2)},
      {"twelve problems, ten shown", RunErrorCode::kPackageInvalid, problems(12), false,
       ten_problems + "... and 2 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome outcome;
    outcome.end = RunEnd::kError;
    outcome.error = {c.code, "Instruction unknown", "/pkg/MB/script.ini", c.problems, "", 0};
    outcome.partly_programmed = c.partly_programmed;
    EXPECT_EQ(ErrorBoxText(outcome), "Instruction unknown\r\n/pkg/MB/script.ini");
    EXPECT_EQ(ErrorBoxDetails(outcome, FrontEnd::kWindow), c.details);
    // As one text: the details after an empty line, when there are any.
    EXPECT_EQ(
        ErrorBoxWithDetails(ErrorBoxText(outcome), ErrorBoxDetails(outcome, FrontEnd::kWindow)),
        "Instruction unknown\r\n/pkg/MB/script.ini" + (c.details.empty() ? "" : "\r\n\r\n" + c.details));
  }
}

// Every component of a whole run, in order: what it is, its file, its result and why.
TEST(UpdateRunOnItsOwn, ReportsEveryComponentItProgramsChecksOrSkips) {
  struct Case {
    std::string name;
    std::map<char, std::string> versions;  // what the device holds before the run
    Lines expected;
  };
  const Case cases[] = {
      {"a device that needs everything",
       {},
       {"- | prompt Updating the device |  | done | done", "MB | version T0 |  | done | device has 0000",
        "MB | boot area | boot.hex | done | programmed and verified | 12/12 bytes",
        "MB | version V0 |  | done | written 0102",
        "MB | PSD bank 3 | bank3.hex | done | programmed and verified | 6/6 bytes",
        "MB | version V8 |  | done | written 0100", "- | card 0 |  | done | ready",
        "EXT | JTAG chain identity |  | done | ID 12345678", "EXT | JTAG chain | chain.svf | done | played",
        "EXT | F8 |  | done | done",
        "- | boot area | BOOT_EXT_OPTION.HEX | done | programmed and verified | 2/2 bytes",
        "- | version OP |  | done | written 0000", "- | FI |  | done | done"}},
      // The components 0 to 7 go together: the check's end is followed by every line it skips.
      {"a device already at the motherboard's version",
       {{'0', "0102"}},
       {"- | prompt Updating the device |  | done | done", "MB | version T0 |  | done | device has 0102",
        "MB | version V0 |  | skipped | device has 0102",
        "MB | PSD bank 3 | bank3.hex | skipped | device has 0102",
        "MB | boot area | boot.hex | done | programmed and verified | 12/12 bytes",
        "MB | version V8 |  | done | written 0100", "- | card 0 |  | done | ready",
        "EXT | JTAG chain identity |  | done | ID 12345678", "EXT | JTAG chain | chain.svf | done | played",
        "EXT | F8 |  | done | done",
        "- | boot area | BOOT_EXT_OPTION.HEX | done | programmed and verified | 2/2 bytes",
        "- | version OP |  | done | written 0000", "- | FI |  | done | done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnItsOwn r;
    r.device.versions = c.versions;
    RunSettings settings;
    settings.base_folder = kPackage;
    ASSERT_EQ(r.RunToEnd(settings).end, RunEnd::kCompleted);
    EXPECT_EQ(r.observer.components, c.expected);
  }
}

// Each component names the line of its script it comes from, and the run's own closing lines
// none; a component that is done has all its steps done (a play counts the records it sends, not
// its file's lines); only uploads and plays have a rate.
TEST(UpdateRunOnItsOwn, ComponentsNameTheirLinesCountTheirStepsAndRateOnlyData) {
  RunOnItsOwn r;
  RunSettings settings;
  settings.base_folder = kPackage;
  ASSERT_EQ(r.RunToEnd(settings).end, RunEnd::kCompleted);
  const std::map<std::string, std::string> scripts{
      {"", "/script.ini"}, {"MB", "/MB/script.ini"}, {"EXT", "/EXT/script.ini"}};
  Lines closing;
  int numbered = 0;
  for (const ComponentReport& report : r.observer.reports) {
    SCOPED_TRACE(report.card + " " + report.line);
    if (!MovesData(report.kind)) {
      EXPECT_EQ(report.bytes_per_second, 0);
      EXPECT_EQ(report.eta_ms, -1);
    }
    if (report.phase != ComponentPhase::kEnded) continue;
    if (report.result == ComponentResult::kDone) {
      EXPECT_EQ(report.steps_done, report.steps_total);
    }
    if (report.line_number == 0) {
      closing.push_back(report.line);
      continue;
    }
    ++numbered;
    const std::vector<std::string> lines =
        hex::ReadTextLines(kPackage + scripts.at(report.card)).value_or(std::vector<std::string>{});
    ASSERT_LE(static_cast<size_t>(report.line_number), lines.size());
    EXPECT_EQ(TrimText(lines[static_cast<size_t>(report.line_number) - 1]), report.line);
  }
  EXPECT_EQ(numbered, 10);
  EXPECT_EQ(closing, (Lines{"PB BOOT_EXT_OPTION.HEX", "OP 0000", "FI"}));
}

// The answer watchdog runs while the run waits for the device, and only an answer an engine
// takes stops it: noise does not, an acknowledgement is no end of the wait, and neither comment
// lines nor a "wait" count as silence.
TEST(UpdateRunOnItsOwn, TheAnswerWatchdog) {
  struct Case {
    std::string name;
    std::string script_start;  // lines put before the package's main script
    std::string noise;         // the device's every answer, when set
    bool silent;
    std::string last_answered;  // the command after whose answer the device falls silent
    std::string last_answer;
    RunErrorCode expected;
  };
  const Case cases[] = {
      {"a silent device", "", "", true, "", "", RunErrorCode::kNoAnswer},
      {"a device that answers noise", "", "z", false, "", "", RunErrorCode::kNoAnswer},
      {"1,500 comment lines", Repeated("rem a comment\r\n", 1500), "", false, "", "", RunErrorCode::kNone},
      {"a wait longer than the limit", "wait 7000\r\n", "", false, "", "", RunErrorCode::kNone},
      {"T0 acknowledged, then silence", "", "", false, "T0", ".", RunErrorCode::kNoAnswer},
      // What the device sent and no step could use is no silence.
      {"a stray \".\" before the version", "", "", false, "T0", "..0000.", RunErrorCode::kUnexpectedAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageCopy package(c.script_start);
    RunOnItsOwn r;
    r.device.silent = c.silent;
    r.noise = c.noise;
    r.last_answered = c.last_answered;
    r.last_answer = c.last_answer;
    RunSettings settings;
    settings.base_folder = package.Folder();
    settings.answer_limit_ms = 3000;
    const RunOutcome& outcome = r.RunToEnd(settings);
    EXPECT_EQ(outcome.error.code, c.expected);
    if (c.expected == RunErrorCode::kNoAnswer || c.expected == RunErrorCode::kUnexpectedAnswer) {
      EXPECT_EQ(outcome.error.text, c.expected == RunErrorCode::kNoAnswer
                                        ? "No answer from the device"
                                        : "Unexpected answer from the device");
      ASSERT_TRUE(r.first_sent_at);
      // Counted from the first thing sent, which no answer ever stepped past, or from the last
      // thing the device heard before it fell silent.
      const uint32_t from = c.last_answered.empty() ? *r.first_sent_at : r.last_sent_at;
      EXPECT_LE(r.clock.NowMs() - from, 3000u + 100u);
    }
  }
}

// The host's timer counts its interval afresh whenever the run enables it again, as Qt's does. A
// device that never stops sending what no engine takes puts off neither the run's ticks nor its
// watchdog, in any phase.
TEST(UpdateRunOnItsOwn, ChatterPutsOffNeitherTheTicksNorTheWatchdog) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    RunState from;  // the device goes wrong once the run is here (kIdle: from the start)
    std::string chatter;
    RunErrorCode expected;  // before the boot loader answers, no device is there yet
  };
  const Case cases[] = {
      {"garbage from the start", RunState::kIdle, "Z", RunErrorCode::kNoAnswer},
      {"zero bytes from the start", RunState::kIdle, "\0"s, RunErrorCode::kNoAnswer},
      {"garbage while the boot loader is awaited", RunState::kSyncWait, "Z", RunErrorCode::kNoAnswer},
      {"garbage during a card's script", RunState::kCardLineWait, "Z", RunErrorCode::kUnexpectedAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnItsOwn r;
    uint32_t armed_at = 0;
    r.run.Timer().AddListener([&r, &armed_at] {
      if (r.run.Timer().Enabled()) armed_at = r.clock.NowMs();
    });
    RunSettings settings;
    settings.base_folder = kPackage;
    settings.answer_limit_ms = 3000;
    r.run.Tick();
    ASSERT_TRUE(r.run.Start(settings));
    if (c.from != RunState::kIdle) r.RunFor(5000, [&r, &c] { return r.run.State() == c.from; });
    r.device.silent = true;
    const uint32_t from = r.clock.NowMs();
    for (uint32_t ms = 1; ms <= 30000 && !r.observer.outcome; ++ms) {
      r.clock.Advance(1);
      if (ms % 5 == 0) r.transports.serial->Receive(c.chatter);
      if (r.run.Timer().Enabled() && r.clock.NowMs() - armed_at >= r.run.Timer().Interval()) r.run.Tick();
    }
    ASSERT_TRUE(r.observer.outcome) << "the run did not end";
    EXPECT_EQ(r.observer.outcome->error.code, c.expected);
    EXPECT_LE(r.clock.NowMs() - from, 3000u + 1000u);
  }
}

// A pause ends at its own time, and what follows it goes at once: the run's next tick is set for
// the pause's end, and the step that ends it is followed by the next.
TEST(UpdateRunOnItsOwn, PausesEndOnTime) {
  struct Case {
    std::string name;
    std::string script_start;
    uint32_t length_ms;
  };
  const Case cases[] = {
      {"wait 25", "wait 25\r\n", 26},  // over once more than 25 ms have passed
      {"the pause before a JTAG play", "", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageCopy package(c.script_start);
    RunOnItsOwn r;
    RunSettings settings;
    settings.base_folder = package.Folder();
    r.run.Tick();
    ASSERT_TRUE(r.run.Start(settings));
    r.RunFor(50000, [&r] { return r.run.Pausing(); });
    ASSERT_TRUE(r.run.Pausing());
    const uint32_t started = r.clock.NowMs();
    std::optional<uint32_t> next_sent;  // the clock when the device heard what follows the pause
    const auto hear = r.transports.serial->responder;
    r.transports.serial->responder = [&](const std::string& text) {
      if (!next_sent) next_sent = r.clock.NowMs();
      hear(text);
    };
    r.RunFor(50000, [&next_sent] { return next_sent.has_value(); });
    ASSERT_TRUE(next_sent);
    EXPECT_EQ(*next_sent - started, c.length_ms);
    r.run.Stop();
  }
}

// Where someone can press STOP the limit only warns, once per silence.
TEST(UpdateRunOnItsOwn, ASilenceThatDoesNotEndTheRunIsAWarning) {
  RunOnItsOwn r;
  r.device.silent = true;
  RunSettings settings;
  settings.base_folder = kPackage;
  settings.answer_limit_ms = 1000;
  settings.silence_ends_run = false;
  r.run.Tick();
  r.run.Start(settings);
  r.RunFor(500, [] { return false; });
  EXPECT_FALSE(r.observer.outcome);
  EXPECT_EQ(r.observer.silence_warnings, (Lines{"No answer from the device for 1 s"}));
  r.run.Stop();
}

// A link that drops before the boot loader answers may come back (the device restarting into it);
// once the boot loader has answered, it ends the run.
TEST(UpdateRunOnItsOwn, ALinkThatGoesAway) {
  struct Case {
    std::string name;
    RunState when;
    SerialFailure failure;
    std::string message;
    RunErrorCode expected;
    Lines warnings;
  };
  const Case cases[] = {
      {"a hang-up while synchronising",
       RunState::kSynchronize,
       SerialFailure::kHangUp,
       "",
       RunErrorCode::kNoAnswer,
       {"The device closed the connection"}},
      {"a hang-up during the card's script",
       RunState::kCardLineWait,
       SerialFailure::kHangUp,
       "",
       RunErrorCode::kLinkLost,
       {}},
      {"a write error during the card's script",
       RunState::kCardLineWait,
       SerialFailure::kWriteError,
       "Input/output error",
       RunErrorCode::kLinkLost,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnItsOwn r;
    RunSettings settings;
    settings.base_folder = kPackage;
    settings.answer_limit_ms = 2000;
    r.run.Tick();
    r.run.Start(settings);
    r.RunFor(5000, [&] { return r.run.State() == c.when; });
    ASSERT_EQ(r.run.State(), c.when);
    r.device.silent = true;
    r.transports.serial->failure_handler(c.failure, c.message);
    r.RunFor(5000, [] { return false; });
    ASSERT_TRUE(r.observer.outcome);
    EXPECT_EQ(r.observer.outcome->error.code, c.expected);
    EXPECT_EQ(r.observer.warnings, c.warnings);
    if (c.expected == RunErrorCode::kLinkLost) {
      EXPECT_EQ(r.observer.outcome->error.text, c.failure == SerialFailure::kHangUp
                                                    ? "The device closed the connection"
                                                    : "Error while writing to the device: " + c.message);
    }
  }
}

// A datagram that cannot go out and a port event whose handling fails: a watched run reports them
// and goes on, so that its user sees them and stops it; an unattended run ends at once.
TEST(UpdateRunOnItsOwn, TheLinksOwnFailuresAreReportedOrEndTheRun) {
  struct Case {
    std::string name;
    LinkSettings link;
    bool watched;
    std::function<void(RunOnItsOwn&)> provoke;
    Lines send_failures;
    Lines warnings;
    std::string error;  // the unattended run's end
  };
  const auto udp_error = [](RunOnItsOwn& r) {
    r.transports.udp->send_errors.push_back({113, "No route to host"});
  };
  const auto port_fault = [](RunOnItsOwn& r) {
    r.transports.serial->Fail(SerialFailure::kHandlerFailed, "bad_alloc");
  };
  const LinkSettings udp{ConnectionType::kUdp, "COM1", "10.0.0.7", 5000, 6000, {}};
  const LinkSettings serial{ConnectionType::kSerial, "COM1", "", 0, 0, {}};
  const Case cases[] = {
      {"a UDP send error, watched", udp, true, udp_error, {"Socket Error # 113\r\nNo route to host"}, {}, ""},
      {"a UDP send error, unattended", udp, false, udp_error, {}, {}, "Socket Error # 113: No route to host"},
      {"a failed port handler, watched",
       serial,
       true,
       port_fault,
       {},
       {"The serial port failed: bad_alloc"},
       ""},
      {"a failed port handler, unattended",
       serial,
       false,
       port_fault,
       {},
       {},
       "The serial port failed: bad_alloc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnItsOwn r;
    RunSettings settings;
    settings.base_folder = kPackage;
    settings.link = c.link;
    settings.silence_ends_run = !c.watched;
    r.run.Start(settings);
    r.RunFor(5000, [&] { return r.run.State() == RunState::kQueryDevice; });
    ASSERT_EQ(r.run.State(), RunState::kQueryDevice);
    c.provoke(r);
    r.RunFor(5, [] { return false; });
    EXPECT_EQ(r.observer.send_failures, c.send_failures);
    EXPECT_EQ(r.observer.warnings, c.warnings);
    if (c.error.empty()) {
      EXPECT_FALSE(r.observer.outcome);
      r.run.Stop();
    } else {
      ASSERT_TRUE(r.observer.outcome);
      EXPECT_EQ(r.observer.outcome->error.code, RunErrorCode::kLinkLost);
      EXPECT_EQ(r.observer.outcome->error.text, c.error);
    }
  }
}

// A UDP device set up to answer from another port than the link's: its datagrams are dropped, and
// the run's end says which port they came from, for each front end in its words.
TEST(UpdateRunOnItsOwn, AnswersFromAnotherUdpPortAreNamedInTheHint) {
  RunOnItsOwn r;
  RunSettings settings;
  settings.base_folder = kPackage;
  settings.link = {ConnectionType::kUdp, "COM1", "10.0.0.7", 5000, 6000, {}};
  settings.answer_limit_ms = 2000;
  r.transports.udp->responder = [&r](const std::string&) {
    r.transports.udp->Receive("DEV32\r\n", "10.0.0.7", 5001);
    r.transports.udp->Receive("DEV32\r\n", "10.0.0.8", 5002);  // someone else: no hint
  };
  ASSERT_TRUE(r.run.Start(settings));
  r.RunFor(5000, [] { return false; });
  ASSERT_TRUE(r.observer.outcome);
  EXPECT_EQ(r.observer.outcome->error.code, RunErrorCode::kNoAnswer);
  EXPECT_EQ(RunHintTexts(*r.observer.outcome, FrontEnd::kCommandLine),
            Lines{"10.0.0.7 answered from port 5001, not from port 5000: the device's remote port is 5001. "
                  "Give --udp 10.0.0.7:5001."});
  EXPECT_EQ(RunHintTexts(*r.observer.outcome, FrontEnd::kWindow),
            Lines{"10.0.0.7 answered from port 5001, not from port 5000: the device's remote port is 5001. "
                  "Set it in Port > LAN/Setup."});
}

// Input no engine can use is bounded: a flood ends the run with its own error, the buffer kept small.
TEST(UpdateRunOnItsOwn, AFloodOfInputEndsTheRun) {
  RunOnItsOwn r;
  RunSettings settings;
  settings.base_folder = kPackage;
  r.run.Tick();
  r.run.Start(settings);
  r.RunFor(2000, [&] { return r.run.State() == RunState::kCardLineWait; });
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
