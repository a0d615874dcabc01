// The run sequencer driven tick by tick, with a scripted device behind the fake transports, and the
// window's logic around it: its controls, status bar, error boxes and run log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hex/TextLines.h"
#include "models/UpdaterModel.h"
#include "models/UpdaterProgram.h"
#include "run/ScriptedDevice.h"
#include "support/FakeClock.h"
#include "support/FakeTransports.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

namespace fs = std::filesystem;
using test::ScriptedDevice;
using Lines = std::vector<std::string>;

const std::string kPackage = ORBEX_TEST_DATA_DIR "/package";
const std::string kIdle = "Click on button START to begin program operation";
const std::string kPartlyProgrammed =
    "The device is partly programmed: run the update again before switching it off.";

// Records the modal things; a test may act inside a dialog while it is shown.
struct TestUserInterface : RecordingUserInterface {
  std::function<void(DialogKind)> on_dialog;
  bool answer_yes = false;
  Lines questions;
  std::vector<RunErrorBox> run_errors;  // also recorded as the plain box, in `errors`
  void ShowRunError(const RunErrorBox& box) override {
    run_errors.push_back(box);
    RecordingUserInterface::ShowRunError(box);
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return answer_yes;
  }
  void ShowDialog(DialogKind kind) override {
    RecordingUserInterface::ShowDialog(kind);
    if (on_dialog) on_dialog(kind);
  }
};

// The program with its device; the device's answers are delivered after each step, as the event
// loop would hand them over.
class RunHarness {
 public:
  explicit RunHarness(std::string base_dir = kPackage, std::optional<std::string> script = {},
                      std::string run_log = {}) {
    UpdaterModelSetup setup;
    setup.transports = &transports;
    setup.ui = &ui;
    setup.base_dir = std::move(base_dir);
    setup.script_argument = std::move(script);
    setup.run_log_path = std::move(run_log);
    setup.clock = &clock;
    program = std::make_unique<UpdaterProgram>(setup);
    Main().on_run_end = [this](const RunOutcome& outcome) { outcomes.push_back(outcome); };
    transports.serial->responder = [this](const std::string& text) { device.Hear(text); };
    transports.udp->responder = [this](const std::string& text) { device.Hear(text); };
    Main().card_script_bar.AddListener([this] {
      bar2.push_back({Main().card_script_bar.Max(), Main().card_script_bar.Position()});
    });
    Main().main_script_bar.AddListener([this] { bar3.push_back(Main().main_script_bar.Position()); });
    Tick();  // the first idle tick
  }

  UpdaterModel& Main() { return program->Model(); }

  void Tick() {
    clock.Advance(Main().Run().Timer().Interval());
    Main().Tick();
    Deliver();
  }

  // The run steps on at once as answers arrive, so a whole exchange may pass in one delivery:
  // `hold_when` stops it at a point a test wants to look at.
  void Deliver() {
    while (!device.outbox.empty() && !(hold_when && hold_when())) {
      const std::string answer = device.outbox.front();
      device.outbox.pop_front();
      if (Main().lan_item.Checked())
        transports.udp->Receive(answer, program->LanSetupLogic().RemoteAddress(),
                                program->LanSetupLogic().RemotePort());
      else
        transports.serial->Receive(answer);
    }
  }

  // Ticks until the run returns to idle; the outcome, or nothing when it did not end.
  std::optional<RunOutcome> RunToEnd(int max_ticks = 5000) {
    const size_t before = outcomes.size();
    for (int i = 0; i < max_ticks && outcomes.size() == before; ++i) Tick();
    if (outcomes.size() == before) return std::nullopt;
    return outcomes.back();
  }

  std::optional<RunOutcome> Run() {
    Main().OnStartClicked();
    return RunToEnd();
  }

  // What the device heard, without the HEX and JTAG records.
  Lines Commands() const {
    Lines commands;
    for (const std::string& text : device.heard)
      if (!text.starts_with(":")) commands.push_back(text);
    return commands;
  }

  FakeTransportFactory transports;
  TestUserInterface ui;
  ScriptedDevice device;
  FakeClock clock;  // before the program: its run reads the clock until it is destroyed
  std::unique_ptr<UpdaterProgram> program;
  std::vector<RunOutcome> outcomes;
  std::function<bool()> hold_when;
  std::vector<std::pair<int32_t, int32_t>> bar2;  // (max, position) at each change
  std::vector<int32_t> bar3;                      // position at each change
};

TEST(UpdateRun, WholePackageRun) {
  RunHarness h;
  EXPECT_TRUE(h.Main().read_id.Visible());  // readid.ini is in the package
  EXPECT_EQ(h.Main().start.Caption(), "START");
  EXPECT_EQ(h.Main().caption.Text(), "Talvenor Orbex Updater (Device Id Unknown)");

  const std::optional<RunOutcome> outcome = h.Run();
  ASSERT_TRUE(outcome) << "run did not end; memo: " << h.Main().status_box.LastLine();
  EXPECT_EQ(outcome->end, RunEnd::kCompleted);
  EXPECT_EQ(outcome->device_id, 0x00AB);
  EXPECT_EQ(outcome->script_file, kPackage + "/script.ini");

  EXPECT_EQ(h.Commands(),
            (Lines{"?",  "?",  "?",    "?",    "1yU", "254yU", "%",    "32",  // device code, handshake
                   "T0", "PB", "V0",   "0102", "P3",  "V8",    "0100",        // motherboard
                   "M0", "D8", "P8",   "F8",                                  // ping, extension card
                   "PB", "OP", "0000", "FI"}));                               // closing steps
  EXPECT_EQ(h.Main().status_box.Lines(),
            (Lines{kIdle, "Synchronize...", "Verify Device Type", "Boot Checksum : BFFF", "Device ID : 00AB",
                   "Updating the device", "Erase Bank3", "Upload Bank3", "Verify Bank3",
                   "Extract JTAG Devices ID", "ID Number : 12345678", "Program operation completed"}));

  // What the device ends up holding.
  ASSERT_EQ(h.device.uploads.size(), 3u);
  const std::pair<std::string, std::string> uploads[] = {
      {"boot", "/MB/boot.hex"}, {"bank3", "/MB/bank3.hex"}, {"boot", "/BOOT_EXT_OPTION.HEX"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(uploads[i].second);
    EXPECT_EQ(h.device.uploads[i].target, uploads[i].first);
    EXPECT_TRUE(h.device.uploads[i].verified);
    const Lines file = *hex::ReadTextLines(kPackage + uploads[i].second);
    Lines sent = h.device.uploads[i].lines;
    sent.erase(sent.begin());  // line 0 goes out twice
    EXPECT_EQ(sent, file);
  }
  EXPECT_EQ(h.device.jtag_records, (Lines{":0100000601F8", ":01000862FF96", ":00000001FF"}));
  EXPECT_EQ(h.device.Version('0'), "0102");
  EXPECT_EQ(h.device.Version('8'), "0100");
  EXPECT_EQ(h.device.Version('O'), "0000");

  // The link: 9600 bit/s for the device code, reopened at 57600 for the rest, closed at the end.
  EXPECT_EQ(h.transports.serial->port, "COM1");
  EXPECT_EQ(h.transports.serial->open_bauds, (std::vector<uint32_t>{9600, 57600}));
  EXPECT_FALSE(h.transports.serial->opened);
  EXPECT_EQ(h.Main().Run().Link().Connection(), ConnectionType::kNone);

  EXPECT_EQ(h.Main().caption.Text(), "Talvenor Orbex Updater Device ID : 00AB");
  EXPECT_EQ(h.Main().start.Caption(), "START");  // Read Id is visible, so no QUIT role
  EXPECT_TRUE(h.Main().port_menu.Enabled());
  EXPECT_TRUE(h.ui.errors.empty());

  // The next idle tick: the idle message once more, the device identity forgotten.
  h.Tick();
  h.Tick();
  EXPECT_EQ(h.Main().status_box.LastLine(), kIdle);
  EXPECT_EQ(h.Main().status_box.Lines().size(), 13u);
  EXPECT_EQ(h.Main().DeviceId(), 0);
  EXPECT_EQ(h.Main().Run().Timer().Interval(), 500u);
}

// Opening another package starts the window afresh on it: START again where QUIT was, Read Id as
// the new package has it, the status box and the bars cleared, the outcome gone from the status
// bar; the next run plays the new package. While a run goes, no package is opened.
TEST(UpdateRun, OpeningAPackageStartsAfresh) {
  // Leaving a package saves its settings: the packages are copies.
  const test::ScratchDir scratch("run_reopen");
  const std::string empty = (scratch.Path() / "empty").string();
  const std::string package = (scratch.Path() / "package").string();
  fs::create_directories(empty);
  fs::copy(kPackage, package, fs::copy_options::recursive);
  RunHarness h(empty);
  ASSERT_TRUE(h.Run());
  h.Main().main_script_bar.SetMax(5);
  h.Main().main_script_bar.SetPosition(3);
  ASSERT_EQ(h.Main().start.Caption(), "QUIT");
  ASSERT_EQ(h.Main().status_bar.TextTone(), StatusBarModel::Tone::kFailure);

  h.Main().OnOpenPackage(package + "/script.ini");
  EXPECT_EQ(h.Main().BaseFolder(), package);
  EXPECT_EQ(h.Main().start.Caption(), "START");
  EXPECT_TRUE(h.Main().start.Enabled());
  EXPECT_TRUE(h.Main().read_id.Visible());
  EXPECT_EQ(h.Main().status_box.Lines(), Lines{kIdle});
  EXPECT_EQ(h.Main().main_script_bar.Position(), 0);
  EXPECT_EQ(h.Main().caption.Text(), "Talvenor Orbex Updater (Device Id Unknown)");
  // The package opened is named with its seal state, read as a run would read it.
  EXPECT_EQ(h.Main().status_bar.Text(), "COM1 (/dev/ttyS0) | package | Not sealed | Auto");
  const std::optional<RunOutcome> outcome = h.Run();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, RunEnd::kCompleted);
  EXPECT_EQ(outcome->script_file, package + "/script.ini");
  ASSERT_EQ(h.Main().caption.Text(), "Talvenor Orbex Updater Device ID : 00AB");
  h.Main().OnOpenPackage(package);
  EXPECT_EQ(h.Main().caption.Text(), "Talvenor Orbex Updater (Device Id Unknown)");

  h.device.silent = true;
  h.Main().OnStartClicked();
  h.Tick();
  h.Main().OnOpenPackage(empty);
  EXPECT_EQ(h.Main().BaseFolder(), package);
  EXPECT_FALSE(h.Main().packages.menu.Enabled());
  h.Main().OnStartClicked();  // STOP
}

// What follows the handshake, by main script: a script of another name than "script.ini" ends
// with "FI" only; one of that name elsewhere still takes its cards from the base folder and gets
// the closing steps.
TEST(UpdateRun, ScriptsAndTheirClosingSteps) {
  const test::ScratchDir scratch("run_elsewhere");
  const fs::path& elsewhere = scratch.Path();
  std::ofstream(elsewhere / "script.ini", std::ios::binary) << "CM\r\n";
  struct Case {
    std::string script;
    Lines commands;  // after the handshake
    std::string info;
  };
  const Case cases[] = {
      {kPackage + "/empty.ini", {"FI"}, ""},
      {kPackage + "/bom.ini", {"FI"}, "a script saved with a byte-order mark"},
      {(elsewhere / "script.ini").string(),
       {"T0", "PB", "V0", "0102", "P3", "V8", "0100", "PB", "OP", "0000", "FI"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunHarness h(kPackage, c.script);
    const std::optional<RunOutcome> outcome = h.Run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, RunEnd::kCompleted) << outcome->error.text;
    const Lines commands = h.Commands();
    EXPECT_EQ(Lines(commands.begin() + 8, commands.end()), c.commands);
    if (!c.info.empty()) {
      EXPECT_EQ(h.Main().status_box.Lines()[5], c.info);
    }
  }
}

TEST(UpdateRun, ProgressBarCounts) {
  RunHarness h;
  ASSERT_TRUE(h.Run());
  // Main script: 5 non-empty lines + 2. One step for the handshake and one per line, the empty
  // line included.
  EXPECT_EQ(h.Main().main_script_bar.Max(), 7);
  EXPECT_EQ(h.bar3, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));  // 0: the new maximum

  auto reached = [&](int32_t max, int32_t position) {
    return std::find(h.bar2.begin(), h.bar2.end(), std::make_pair(max, position)) != h.bar2.end();
  };
  // Motherboard: 1 + 6 lines, stepped to 6 by its lines, then full when the card is done.
  EXPECT_TRUE(reached(7, 6));
  EXPECT_TRUE(reached(7, 7));
  // Extension card: 1 + 4 lines.
  EXPECT_TRUE(reached(5, 4));
  // Closing steps: maximum 3, one step when "PB" is offered, one when done, one when "OP" is done.
  const std::vector<std::pair<int32_t, int32_t>> closing(h.bar2.end() - 3, h.bar2.end());
  EXPECT_EQ(closing, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {3, 2}, {3, 3}}));
  EXPECT_EQ(h.Main().operation_bar.Position(), h.Main().operation_bar.Max());
}

// The device code is compared with one expected code per step; DeviceCode is examined while it still
// holds the previous reply.
TEST(UpdateRun, DeviceCodeWait) {
  struct Case {
    uint16_t code;
    int queries;       // first run since start: DeviceCode holds 0
    int next_queries;  // next run: DeviceCode holds the code
  };
  for (const Case c : {Case{32, 4, 1}, Case{33, 2, 2}, Case{40, 3, 3}}) {
    SCOPED_TRACE(c.code);
    RunHarness h(kPackage, kPackage + "/readid.ini");
    h.device.device_code = c.code;
    ASSERT_TRUE(h.Run());
    EXPECT_EQ(h.device.Count("?"), c.queries);
    const Lines commands = h.Commands();
    EXPECT_EQ(Lines(commands.begin() + c.queries, commands.begin() + c.queries + 2), (Lines{"1yU", "254yU"}));
    EXPECT_EQ(h.Main().status_box.Lines()[1], "Synchronize...");

    // DeviceCode keeps the last reply: the next run matches the first reply at once.
    h.device.heard.clear();
    ASSERT_TRUE(h.Run());
    EXPECT_EQ(h.device.Count("?"), c.next_queries);
  }
}

TEST(UpdateRun, SilentDeviceGetsTheEnterPrompt) {
  RunHarness h;
  h.device.answers_var_mode = false;  // switched off: only its boot loader answers, with ENTER held
  h.Main().OnStartClicked();
  h.Tick();  // RunState::kStart
  int ticks = 0;
  while (h.Main().status_box.LastLine() != "Switch ON device while pushing the ENTER button" && ticks < 200) {
    h.Tick();
    ++ticks;
  }
  EXPECT_EQ(h.device.Count("?"), 4);
  // Four queries one step apart, then the rest of the 500 ms after the last one.
  EXPECT_GE(ticks, 50);
  EXPECT_LE(ticks, 60);
  EXPECT_FALSE(h.device.Heard("1yU"));
  EXPECT_FALSE(h.device.Heard("%"));
  const std::optional<RunOutcome> outcome = h.RunToEnd();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, RunEnd::kCompleted);
  EXPECT_EQ(h.transports.serial->open_bauds, (std::vector<uint32_t>{9600, 57600}));
}

TEST(UpdateRun, DeviceThatNeverAnswersKeepsSyncing) {
  RunHarness h;
  h.device.silent = true;
  h.Main().OnStartClicked();
  for (int i = 0; i < 100; ++i) h.Tick();
  EXPECT_EQ(h.device.Count("?"), 4);
  EXPECT_EQ(h.Main().Run().Link().Mode(), LinkMode::kRaw);
  EXPECT_GT(h.device.Count("%"), 10);  // every second step, with no limit
  EXPECT_EQ(h.Main().State(), RunState::kSyncWait);
  h.Main().OnStartClicked();  // STOP
  EXPECT_EQ(h.Main().State(), RunState::kIdle);
  ASSERT_EQ(h.outcomes.size(), 1u);
  EXPECT_EQ(h.outcomes[0].end, RunEnd::kStopped);
}

struct FailureCase {
  const char* name;
  std::optional<std::string> script;  // relative to the package; nothing: the default
  std::function<void(ScriptedDevice&, FakeTransportFactory&)> tweak;
  std::string error;
  std::string path;  // the path shown under the error
  RunErrorCode code;
  bool partly_programmed = false;  // the device acknowledged a change before the failure
  // What the box says after an empty line; a serial port's hints depend on the machine.
  testing::Matcher<const std::string&> details = testing::IsEmpty();
};

TEST(UpdateRun, FailuresEndTheRunWithTheErrorBox) {
  const std::string p = kPackage + "/";
  const FailureCase cases[] = {
      {"missing main script", p + "missing.ini", nullptr, p + "missing.ini File not found !!!",
       p + "missing.ini", RunErrorCode::kScriptNotFound},
      {"engine error in a card script", std::nullopt,
       [](ScriptedDevice& d, FakeTransportFactory&) { d.refused.insert("V8"); }, "Instruction unknown",
       p + "MB/script.ini", RunErrorCode::kEngineFailed, true, testing::Eq(kPartlyProgrammed)},
      {"engine error at main-script level", std::nullopt,
       [](ScriptedDevice& d, FakeTransportFactory&) { d.refused.insert("OP"); }, "Instruction unknown",
       p + "script.ini", RunErrorCode::kEngineFailed, true, testing::Eq(kPartlyProgrammed)},
      {"serial port that cannot be opened", std::nullopt,
       [](ScriptedDevice&, FakeTransportFactory& t) { t.serial->fail_open = true; },
       "Error while opening COM1", p + "script.ini", RunErrorCode::kLinkOpenFailed, false,
       testing::AllOf(testing::Not(testing::IsEmpty()), testing::Not(testing::HasSubstr(kPartlyProgrammed)))},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h(kPackage, c.script);
    if (c.tweak) c.tweak(h.device, h.transports);
    const std::optional<RunOutcome> outcome = h.Run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, RunEnd::kError);
    EXPECT_EQ(outcome->error.text, c.error);
    EXPECT_EQ(outcome->error.script_path, c.path);
    EXPECT_EQ(outcome->error.code, c.code);
    EXPECT_EQ(outcome->partly_programmed, c.partly_programmed);
    // The box begins with the error and, on the next line, the script; the rest follows an empty
    // line, also in the plain box of a host without a richer one.
    ASSERT_EQ(h.ui.run_errors.size(), 1u);
    EXPECT_EQ(h.ui.run_errors[0].text, c.error + "\r\n" + c.path);
    EXPECT_THAT(h.ui.run_errors[0].details, c.details);
    const std::string& details = h.ui.run_errors[0].details;
    EXPECT_EQ(h.ui.errors, Lines{c.error + "\r\n" + c.path + (details.empty() ? "" : "\r\n\r\n" + details)});
    EXPECT_EQ(h.Main().status_box.LastLine(), c.error);
    EXPECT_FALSE(h.transports.serial->opened);
    EXPECT_TRUE(h.Main().Run().Timer().Enabled());
  }
}

// The whole package is checked before anything is sent: damage anywhere the run may go ends it with
// the run's error for the first problem and the list of problems, the link never opened and the
// device never spoken to.
TEST(UpdateRun, APackageWithProblemsSendsNothing) {
  const test::ScratchDir scratch("run_unsound");
  const fs::path package = scratch.Path() / "package";
  fs::create_directories(package / "MB");
  const auto write = [](const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  };
  write(scratch.Path() / "outside.hex", ":00000001FF\r\n");
  write(package / "BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
  write(package / "good.hex", ":00000001FF\r\n");
  write(package / "text.hex", ":00000001FF\r\nhello\r\n");
  fs::create_symlink(scratch.Path() / "outside.hex", package / "link.hex");
  struct Case {
    std::string script;   // the main script "script.ini"
    std::string error;    // the run's error
    std::string problem;  // the end of the first problem listed
  };
  const Case cases[] = {
      {"PB ../outside.hex\r\n", "File outside the package : ../outside.hex",
       "script.ini:1: ../outside.hex: outside the package"},
      {"PB link.hex\r\n", "File outside the package : link.hex",
       "script.ini:1: link.hex: outside the package"},
      {"PB text.hex\r\n", "Not an Intel HEX record : text.hex line 2",
       "text.hex:2: not an Intel HEX record: a record begins with ':'"},
      {"C1\r\n", "Syntax Error in script file line : 1",
       "script.ini:1: \"C1\" selects no card: the cards are CM and C0"},
      {"rem\r\nwiat 100\r\n", "Syntax Error in script file line : 2",
       "script.ini:2: no engine takes this instruction: \"wiat 100\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    write(package / "script.ini", c.script);
    RunHarness h(package.string());
    const std::optional<RunOutcome> outcome = h.Run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error.code, RunErrorCode::kPackageInvalid);
    EXPECT_EQ(outcome->error.text, c.error);
    ASSERT_FALSE(outcome->error.problems.empty());
    EXPECT_TRUE(ProblemText(outcome->error.problems[0]).ends_with(c.problem))
        << ProblemText(outcome->error.problems[0]);
    ASSERT_EQ(h.ui.errors.size(), 1u);
    EXPECT_TRUE(h.ui.errors[0].starts_with(c.error + "\r\n" + (package / "script.ini").string()))
        << h.ui.errors[0];
    EXPECT_TRUE(h.ui.errors[0].find(c.problem) != std::string::npos) << h.ui.errors[0];
    EXPECT_TRUE(h.device.heard.empty());
    EXPECT_TRUE(h.transports.serial->open_bauds.empty());
  }

  // Problems only where the run surely does not go: a motherboard left out in Manual mode.
  write(package / "script.ini", "PB good.hex\r\nCM\r\n");
  write(package / "MB" / "script.ini", "wiat 100\r\n");
  RunHarness h(package.string());
  h.Main().OnManualClicked();
  h.Main().ComponentChoice().motherboard.SetChecked(false);
  h.Main().ComponentChoice().OnMotherboardToggled();
  const std::optional<RunOutcome> outcome = h.Run();
  ASSERT_TRUE(outcome);
  EXPECT_NE(outcome->error.code, RunErrorCode::kPackageInvalid);
  EXPECT_FALSE(h.device.heard.empty());
}

// Start does what its caption shows: "STOP" in the step that reaches RunState::kCompleted stops, "QUIT"
// after a completed run (without Read Id) closes the window, "START" on the next idle tick starts.
TEST(UpdateRun, StartButtonFollowsItsCaption) {
  struct Case {
    const char* name;
    bool click_in_completed;
    bool closes;
  };
  for (const Case c :
       {Case{"STOP as the run completes", true, false}, Case{"QUIT after completion", false, true}}) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.Main().read_id.SetVisible(false);
    int closes = 0;
    h.Main().on_close = [&] { ++closes; };
    h.Main().OnStartClicked();
    for (int i = 0; i < 5000 && h.Main().State() != RunState::kCompleted; ++i) h.Tick();
    ASSERT_EQ(h.Main().State(), RunState::kCompleted);
    EXPECT_EQ(h.Main().start.Caption(), "STOP");
    if (!c.click_in_completed) h.Tick();  // the completion step: "QUIT" until the next idle tick
    EXPECT_EQ(h.Main().start.Caption(), c.click_in_completed ? "STOP" : "QUIT");
    h.Main().OnStartClicked();
    EXPECT_EQ(closes, c.closes ? 1 : 0);
    EXPECT_EQ(h.Main().State(), RunState::kIdle);
  }
  RunHarness h;
  h.Main().read_id.SetVisible(false);
  ASSERT_TRUE(h.Run());
  h.Tick();
  EXPECT_EQ(h.Main().start.Caption(), "START");
  h.Main().OnStartClicked();
  EXPECT_EQ(h.Main().State(), RunState::kStart);
}

// The step that closes the link restores the buttons and shows the error box; without Read Id
// the Start button reads QUIT until the idle tick.
TEST(UpdateRun, ErrorStepsWithoutReadId) {
  const test::ScratchDir scratch("run_empty");
  const fs::path& empty = scratch.Path();
  RunHarness h(empty.string());
  EXPECT_FALSE(h.Main().read_id.Visible());
  EXPECT_FALSE(h.Main().quit.Visible());
  h.Main().OnStartClicked();
  EXPECT_FALSE(h.Main().quit.Enabled());
  h.Tick();
  const std::string path = empty.string() + "/script.ini";
  EXPECT_EQ(h.Main().State(), RunState::kError);
  EXPECT_EQ(h.Main().status_box.LastLine(), path + " File not found !!!");
  EXPECT_TRUE(h.ui.errors.empty());
  h.Tick();
  EXPECT_EQ(h.Main().State(), RunState::kIdle);
  EXPECT_EQ(h.Main().start.Caption(), "QUIT");
  EXPECT_TRUE(h.Main().quit.Enabled());
  EXPECT_EQ(h.ui.errors, Lines{path + " File not found !!!\r\n" + path});
  h.Tick();
  EXPECT_EQ(h.Main().start.Caption(), "START");
  // The same error again is not added to the memo a second time, yet the box shows it.
  ASSERT_TRUE(h.Run());
  EXPECT_EQ(h.ui.errors.size(), 2u);
  EXPECT_EQ(std::count(h.Main().status_box.Lines().begin(), h.Main().status_box.Lines().end(),
                       path + " File not found !!!"),
            2);  // the idle message came between the two
}

TEST(UpdateRun, ReopeningAtRawRateFailsThroughTheErrorPath) {
  RunHarness h;
  h.transports.serial->responder = [&h](const std::string& text) {
    h.device.Hear(text);
    if (text == "254yU") h.transports.serial->fail_open = true;
  };
  const std::optional<RunOutcome> outcome = h.Run();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error.text, "Error while opening COM1");
  EXPECT_FALSE(h.device.Heard("%"));
  EXPECT_TRUE(h.Main().Run().Timer().Enabled());
}

TEST(UpdateRun, ManualModeFilters) {
  struct Case {
    const char* name;
    bool mb, mcu, prom1;
    Lines sent;     // commands that must reach the device
    Lines skipped;  // commands that must not
  };
  const Case cases[] = {
      {"motherboard unchecked", false, false, false, {"M0", "D8"}, {"T0", "P3", "V8"}},
      {"MCU unchecked", true, false, true, {"T0", "PB", "V8"}, {"V0", "P3"}},
      {"PROM 1 unchecked", true, true, false, {"T0", "V0", "P3"}, {"V8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.Main().OnManualClicked();
    EXPECT_EQ(h.ui.dialogs, std::vector<DialogKind>{DialogKind::kComponentSelection});
    ComponentSelection& dlg = h.Main().ComponentChoice();
    dlg.motherboard.SetChecked(c.mb);
    dlg.OnMotherboardToggled();
    dlg.mcu.SetChecked(c.mcu);
    dlg.prom1.SetChecked(c.prom1);
    const std::optional<RunOutcome> outcome = h.Run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, RunEnd::kCompleted);
    for (const std::string& s : c.sent) EXPECT_TRUE(h.device.Heard(s)) << s;
    for (const std::string& s : c.skipped) EXPECT_FALSE(h.device.Heard(s)) << s;

    // Back in Auto mode nothing is skipped, and the boxes keep their state.
    h.Main().OnAutoClicked();
    h.device.heard.clear();
    h.device.versions.clear();  // else "T0" finds the version the first run wrote
    ASSERT_TRUE(h.Run());
    for (const char* s : {"T0", "PB", "V0", "P3", "V8"}) EXPECT_TRUE(h.device.Heard(s)) << s;
    EXPECT_EQ(dlg.mcu.Checked(), c.mcu);
  }
}

TEST(UpdateRun, VersionAlreadyRightSkipsTheComponentInAutoModeOnly) {
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    RunHarness h;
    h.device.versions['0'] = "0102";  // what "T0 0102" expects
    if (manual) h.Main().OnManualClicked();
    ASSERT_TRUE(h.Run());
    EXPECT_TRUE(h.device.Heard("PB"));  // the boot upload is no component line
    EXPECT_TRUE(h.device.Heard("V8"));
    // Components 0 to 7 go together: "T0" also skips bank 3.
    EXPECT_EQ(h.device.Heard("V0"), manual);
    EXPECT_EQ(h.device.Heard("P3"), manual);
  }
}

TEST(UpdateRun, CardThatFailsItsPingIsSkipped) {
  RunHarness h;
  h.device.present_cards.clear();
  const std::optional<RunOutcome> outcome = h.Run();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, RunEnd::kCompleted);
  EXPECT_TRUE(h.device.Heard("M0"));
  EXPECT_TRUE(h.device.Heard("P3"));   // the motherboard still runs
  EXPECT_FALSE(h.device.Heard("D8"));  // "C0" became a comment
  for (const std::string& line : h.Main().status_box.Lines()) EXPECT_NE(line, "Ping Error");
}

// Starts a run and holds it where the device has just been told to program bank 3.
void StartAndHoldAtBank3(RunHarness& h) {
  h.hold_when = [&h] { return h.device.Heard("P3"); };
  h.Main().OnStartClicked();
  for (int i = 0; i < 2000 && h.Main().State() != RunState::kCardLineWait; ++i) h.Tick();
  ASSERT_EQ(h.Main().State(), RunState::kCardLineWait);
}

TEST(UpdateRun, ClosingDuringAnUpdateAsksFirst) {
  RunHarness h;
  EXPECT_TRUE(h.Main().MayClose());  // idle: no question
  EXPECT_TRUE(h.ui.questions.empty());
  h.Main().OnStartClicked();
  for (int i = 0; i < 2000 && !h.device.Heard("P3"); ++i) h.Tick();
  ASSERT_TRUE(h.device.Heard("P3"));

  EXPECT_FALSE(h.Main().MayClose());  // No, the default: the run goes on
  EXPECT_EQ(h.ui.questions, Lines{"An update is in progress. Stop it and close?"});
  EXPECT_NE(h.Main().State(), RunState::kIdle);

  h.ui.answer_yes = true;
  EXPECT_TRUE(h.Main().MayClose());
  EXPECT_EQ(h.Main().State(), RunState::kIdle);
  EXPECT_FALSE(h.transports.serial->opened);
  ASSERT_EQ(h.outcomes.size(), 1u);
  EXPECT_EQ(h.outcomes[0].end, RunEnd::kStopped);
  EXPECT_TRUE(h.outcomes[0].partly_programmed);
  EXPECT_TRUE(h.ui.warnings.empty());  // the status bar says it
}

// Read Id writes nothing to the device: closing during it stops it without a question, however far
// it got, and so does Quit, which closes the window through the same decision.
TEST(UpdateRun, ClosingDuringReadIdAsksNothing) {
  for (const char* step : {"?", "%", "D3"}) {
    SCOPED_TRACE(step);
    RunHarness h;
    h.hold_when = [&h, step] { return h.device.Heard(step); };
    h.Main().OnReadIdClicked();
    for (int i = 0; i < 2000 && !h.device.Heard(step); ++i) h.Tick();
    ASSERT_TRUE(h.device.Heard(step));
    ASSERT_NE(h.Main().State(), RunState::kIdle);
    EXPECT_TRUE(h.Main().MayClose());
    EXPECT_TRUE(h.ui.questions.empty());
    EXPECT_EQ(h.Main().State(), RunState::kIdle);
    EXPECT_FALSE(h.transports.serial->opened);
    ASSERT_EQ(h.outcomes.size(), 1u);
    EXPECT_EQ(h.outcomes[0].end, RunEnd::kStopped);
    EXPECT_TRUE(h.ui.warnings.empty() && h.ui.errors.empty());
  }
  // The next update asks again.
  RunHarness h;
  h.Main().OnReadIdClicked();
  ASSERT_TRUE(h.RunToEnd());
  StartAndHoldAtBank3(h);
  EXPECT_FALSE(h.Main().MayClose());
  EXPECT_EQ(h.ui.questions, Lines{"An update is in progress. Stop it and close?"});
}

TEST(UpdateRun, StopDuringACard) {
  RunHarness h;
  h.hold_when = [&] { return h.device.Heard("P3"); };
  h.Main().OnStartClicked();
  for (int i = 0; i < 2000 && !h.device.Heard("P3"); ++i) h.Tick();
  ASSERT_TRUE(h.device.Heard("P3"));
  ASSERT_EQ(h.Main().State(), RunState::kCardLineWait);
  EXPECT_FALSE(h.Main().quit.Enabled());
  h.Main().OnStartClicked();  // STOP
  EXPECT_EQ(h.Main().State(), RunState::kIdle);
  EXPECT_FALSE(h.transports.serial->opened);
  EXPECT_TRUE(h.Main().quit.Enabled());
  ASSERT_EQ(h.outcomes.size(), 1u);
  EXPECT_EQ(h.outcomes[0].end, RunEnd::kStopped);
  EXPECT_EQ(h.outcomes[0].device_id, 0x00AB);
  // The boot area was written before the stop: the status bar, not a box, says the device holds
  // part of it.
  EXPECT_TRUE(h.outcomes[0].partly_programmed);
  EXPECT_TRUE(h.ui.warnings.empty() && h.ui.errors.empty());
  EXPECT_EQ(h.Main().status_bar.Text(), kPartlyProgrammed);
  EXPECT_TRUE(h.Main().Run().Psd().Busy());  // nothing else is undone until the idle tick

  const size_t lines = h.Main().status_box.Lines().size();
  for (int i = 0; i < 3; ++i) h.Tick();
  EXPECT_FALSE(h.Main().Run().Psd().Busy());
  EXPECT_EQ(h.Main().Run().Psd().CurrentState(), PsdEngine::State::kIdle);
  EXPECT_EQ(h.Main().status_box.Lines().size(), lines + 1);
  EXPECT_EQ(h.Main().status_box.LastLine(), kIdle);
  EXPECT_EQ(h.Main().start.Caption(), "START");

  // A new run starts from the beginning and completes.
  h.device.heard.clear();
  h.device.outbox.clear();
  h.hold_when = nullptr;
  const std::optional<RunOutcome> outcome = h.Run();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, RunEnd::kCompleted);
}

TEST(UpdateRun, ReadId) {
  RunHarness h;
  ASSERT_TRUE(h.Main().read_id.Visible());
  ASSERT_TRUE(h.Main().quit.Visible());
  h.Main().OnReadIdClicked();
  EXPECT_TRUE(h.Main().quit.Enabled());  // unlike START
  h.Tick();
  EXPECT_FALSE(h.Main().read_id.Enabled());
  EXPECT_EQ(h.Main().start.Caption(), "STOP");
  const std::optional<RunOutcome> outcome = h.RunToEnd();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, RunEnd::kCompleted);
  EXPECT_EQ(outcome->script_file, kPackage + "/readid.ini");
  EXPECT_EQ(outcome->device_id, 0x00AB);
  // Its card line runs the card's own readid.ini; a script of another name ends with "FI" only.
  EXPECT_EQ(h.Commands(), (Lines{"?", "?", "?", "?", "1yU", "254yU", "%", "32", "D3", "FI"}));
  EXPECT_EQ(h.Main().status_box.Lines()[5], "Extract MCU ID");
  EXPECT_EQ(h.Main().status_box.Lines()[6], "ID Number : AB");
  EXPECT_EQ(h.Main().caption.Text(), "Talvenor Orbex Updater Device ID : 00AB");
  EXPECT_TRUE(h.Main().read_id.Enabled());
}

TEST(UpdateRun, LanRunKeepsTheSocketOpenAcrossTheModeSwitch) {
  RunHarness h;
  LanSetup& dlg = h.program->LanSetupLogic();
  dlg.SetMode(ConnectionType::kUdp);
  dlg.SetRemoteAddress("10.0.0.7");
  dlg.SetRemotePort(10600);
  dlg.SetLocalPort(10100);
  h.Main().lan_item.SetChecked(true);
  EXPECT_EQ(h.Main().SelectedComPort(), "COM1");
  h.Main().OnReadIdClicked();
  const std::optional<RunOutcome> outcome = h.RunToEnd();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, RunEnd::kCompleted);
  EXPECT_EQ(h.transports.serial->opens, 0);
  EXPECT_EQ(h.transports.udp->open_ports, std::vector<int32_t>{10100});
  ASSERT_FALSE(h.transports.udp->sent.empty());
  EXPECT_EQ(h.transports.udp->sent[0].address, "10.0.0.7");
  EXPECT_EQ(h.transports.udp->sent[0].port, 10600);
  EXPECT_TRUE(h.device.Heard("D3"));
  EXPECT_FALSE(h.transports.udp->open);
}

TEST(UpdateRun, ReceivedTextWaitsForTheTickWhileSynchronizing) {
  RunHarness h;
  h.Main().OnStartClicked();
  for (int i = 0; i < 20 && h.Main().State() != RunState::kSynchronize; ++i) h.Tick();
  ASSERT_EQ(h.Main().State(), RunState::kSynchronize);
  // The replies to the UpdaterValue writes arrived in this state: collected, not stepped.
  EXPECT_TRUE(h.device.Heard("254yU"));
  EXPECT_EQ(h.transports.serial->open_bauds.size(), 1u);
  h.transports.serial->Receive("DEV32\r\n");
  EXPECT_EQ(h.Main().State(), RunState::kSynchronize);
  h.Tick();
  EXPECT_EQ(h.Main().State(), RunState::kSyncWait);
  EXPECT_EQ(h.transports.serial->open_bauds.size(), 2u);
}

TEST(MainWindow, StatusRules) {
  RunHarness h;
  UpdaterModel& m = h.Main();
  const size_t before = m.status_box.Lines().size();
  for (const char* dropped :
       {"Erase", "Upload", "Verify Checksum", "Reset", "Erase Extended Boot", "Upload Extended Boot",
        "Erase Bank", "Upload Bank", "Verify Bank", "Operation Bypassed", "Updating Prom Devices",
        " Starting ", "Ping OK", "Ping Error", "End Update", "Ping Card 0", "PING CARD 3", "xx ping card yy",
        ""})
    m.Run().ShowStatus(dropped);
  EXPECT_EQ(m.status_box.Lines().size(), before);

  m.Run().ShowStatus("Reset done");  // longer texts that begin like a dropped one are shown
  m.Run().ShowStatus("Reset done");
  m.Run().ShowStatus("Starting");
  m.Run().ShowStatus("Reset done");
  EXPECT_EQ(Lines(m.status_box.Lines().begin() + before, m.status_box.Lines().end()),
            (Lines{"Reset done", "Starting", "Reset done"}));

  // Errors are not filtered, only kept from repeating the last line.
  m.Run().Fail(RunErrorCode::kEngineFailed, "Reset");
  m.Run().Fail(RunErrorCode::kEngineFailed, "Reset");
  EXPECT_EQ(m.status_box.LastLine(), "Reset");
  EXPECT_EQ(m.status_box.Lines().size(), before + 4);
  EXPECT_EQ(m.State(), RunState::kError);
}

TEST(MainWindow, PortMenuAndDialogs) {
  RunHarness h;
  UpdaterModel& m = h.Main();
  EXPECT_EQ(m.about_item.Caption(), "About Talvenor Orbex Updater");
  EXPECT_TRUE(m.com1_item.Checked());
  EXPECT_TRUE(m.auto_item.Checked());
  m.OnComClicked(3);
  EXPECT_EQ(m.SelectedComPort(), "COM3");
  EXPECT_FALSE(m.com1_item.Checked());
  m.OnComClicked(9);
  EXPECT_EQ(m.SelectedComPort(), "COM9");

  // The LAN dialog: cancelled after choosing Udp, the Port menu stays as it was; applied, LAN/Setup
  // is checked.
  LanSetup& dlg = h.program->LanSetupLogic();
  h.ui.dialogs.clear();
  h.ui.on_dialog = [&](DialogKind) {
    dlg.OnUdpClicked();
    dlg.OnCancelClicked();
  };
  m.OnLanSetupClicked();
  EXPECT_EQ(h.ui.dialogs, std::vector<DialogKind>{DialogKind::kLanSetup});
  EXPECT_FALSE(m.lan_item.Checked());
  EXPECT_TRUE(m.com9_item.Checked());
  h.ui.on_dialog = [&](DialogKind) { dlg.OnApplyClicked(); };
  m.OnLanSetupClicked();
  EXPECT_TRUE(m.lan_item.Checked());
  EXPECT_FALSE(m.com9_item.Checked());
  EXPECT_EQ(m.SelectedComPort(), "COM1");
  h.ui.on_dialog = nullptr;

  m.OnAboutClicked();
  EXPECT_EQ(h.ui.dialogs.back(), DialogKind::kAbout);
  m.OnQuitClicked();  // no handler: nothing happens
  bool closed = false;
  m.on_close = [&] { closed = true; };
  m.OnQuitClicked();
  EXPECT_TRUE(closed);
}

TEST(MainWindow, MenusDisabledDuringARun) {
  RunHarness h;
  h.Main().OnStartClicked();
  h.Tick();
  EXPECT_FALSE(h.Main().port_menu.Enabled());
  EXPECT_FALSE(h.Main().mode_menu.Enabled());
  EXPECT_TRUE(h.Main().about_menu.Enabled());
  EXPECT_EQ(h.Main().Run().Timer().Interval(), 10u);
  ASSERT_TRUE(h.RunToEnd());
  EXPECT_TRUE(h.Main().port_menu.Enabled());
  EXPECT_TRUE(h.Main().mode_menu.Enabled());
}

// ---------------------------------------------------------------------------------------------
// The status bar, the error boxes' hints and the run log

using testing::Eq;
using testing::MatchesRegex;
using Tone = StatusBarModel::Tone;

const std::string kLinkLostHint =
    "The link to the device went away: check the cable and the device's power (an adapter that was pulled "
    "out "
    "must be plugged in again), then run the update again.";

void UseUdp(RunHarness& h) {
  LanSetup& lan = h.program->LanSetupLogic();
  lan.SetMode(ConnectionType::kUdp);
  lan.SetRemoteAddress("10.0.0.7");
  lan.SetRemotePort(10600);
  lan.SetLocalPort(10100);
  h.Main().lan_item.SetChecked(true);
}

// STOP where the device has just been told to program bank 3, after it took the boot area.
void StopAtBank3(RunHarness& h) {
  StartAndHoldAtBank3(h);
  h.Main().OnStartClicked();
}

TEST(MainWindow, StatusBarFollowsTheRun) {
  struct Case {
    const char* name;
    std::function<void(RunHarness&)> act;
    testing::Matcher<const std::string&> text;
    Tone tone;
    bool running;  // the run is still under way
  };
  // The package is named by its folder's own name.
  const std::string idle_tail = " | package | Not sealed | Auto";
  const Case cases[] = {
      {"idle", [](RunHarness&) {}, Eq("COM1 (/dev/ttyS0)" + idle_tail), Tone::kPlain, false},
      {"idle with the package's seal told",
       [](RunHarness& h) { h.Main().package_seal_text.SetText("sealed by the bench key"); },
       Eq("COM1 (/dev/ttyS0) | package | sealed by the bench key | Auto"), Tone::kPlain, false},
      {"idle on a mapped port in Manual mode",
       [](RunHarness& h) {
         h.Main().SetComDevice("COM3", "/dev/ttyUSB7");
         h.Main().OnComClicked(3);
         h.Main().OnManualClicked();
       },
       Eq("COM3 (/dev/ttyUSB7) | package | Not sealed | Manual"), Tone::kPlain, false},
      {"idle on the LAN", UseUdp, Eq("LAN 10.0.0.7:10600 (UDP)" + idle_tail), Tone::kPlain, false},
      {"running, with a component under way", StartAndHoldAtBank3, Eq("MB  PSD bank 3  bank3.hex"),
       Tone::kPlain, true},
      {"a silent device: a warning, and the run goes on",
       [](RunHarness& h) {
         h.device.silent = true;
         h.Main().OnStartClicked();
         for (int i = 0; i < 3000 && h.Main().status_bar.TextTone() != Tone::kWarning; ++i) h.Tick();
       },
       Eq("No answer from the device for 10 s: check the cable, the power and the port"), Tone::kWarning,
       true},
      {"completed",
       [](RunHarness& h) {
         const uint32_t started = h.clock.NowMs();
         ASSERT_TRUE(h.Run());
         // The elapsed time is the harness's clock from START to the end.
         EXPECT_EQ(h.Main().status_bar.Text(), "Completed in " + DurationText(h.clock.NowMs() - started));
       },
       MatchesRegex("Completed in 0:[0-9][0-9]"), Tone::kSuccess, false},
      {"failed",
       [](RunHarness& h) {
         h.transports.serial->fail_open = true;
         ASSERT_TRUE(h.Run());
       },
       Eq("Failed: Error while opening COM1"), Tone::kFailure, false},
      {"stopped before anything was written",
       [](RunHarness& h) {
         h.device.silent = true;
         h.Main().OnStartClicked();
         for (int i = 0; i < 10; ++i) h.Tick();
         h.Main().OnStartClicked();
       },
       MatchesRegex("Stopped after 0:[0-9][0-9]"), Tone::kPlain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    c.act(h);
    EXPECT_THAT(h.Main().status_bar.Text(), c.text);
    EXPECT_EQ(h.Main().status_bar.TextTone(), c.tone);
    EXPECT_EQ(h.Main().State() != RunState::kIdle, c.running);
  }

  // An outcome stays through the idle steps and menu choices, until the next start; so does the red
  // line of a run stopped after the device took a change.
  const Case outcomes[] = {
      {"failed",
       [](RunHarness& h) {
         h.transports.serial->fail_open = true;
         ASSERT_TRUE(h.Run());
         h.transports.serial->fail_open = false;
       },
       Eq("Failed: Error while opening COM1"), Tone::kFailure, false},
      {"stopped, partly programmed", StopAtBank3, Eq(kPartlyProgrammed), Tone::kFailure, false},
  };
  for (const Case& c : outcomes) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    c.act(h);
    h.hold_when = nullptr;
    for (int i = 0; i < 5; ++i) h.Tick();
    h.Main().OnComClicked(2);
    EXPECT_EQ(h.Main().State(), RunState::kIdle);
    EXPECT_THAT(h.Main().status_bar.Text(), c.text);
    EXPECT_EQ(h.Main().status_bar.TextTone(), c.tone);
    h.Main().OnStartClicked();
    EXPECT_EQ(h.Main().status_bar.Text(), "COM2 (/dev/ttyS1)");
    EXPECT_EQ(h.Main().status_bar.TextTone(), Tone::kPlain);
  }
}

TEST(MainWindow, ReadIdKeepsTheDeviceInTheStatusBar) {
  RunHarness h;
  EXPECT_EQ(h.Main().status_bar.Device(), "");
  h.device.versions['0'] = "0102";
  h.Main().OnReadIdClicked();
  ASSERT_TRUE(h.RunToEnd());
  const std::string device = h.Main().status_bar.Device();
  EXPECT_EQ(device, "Device ID : 00AB  PSD 3 AB");
  // An update reads the device too, but what stays is the last Read Id's.
  ASSERT_TRUE(h.Run());
  EXPECT_EQ(h.Main().status_bar.Device(), device);
  EXPECT_THAT(h.Main().status_bar.Text(), testing::StartsWith("Completed in "));
}

TEST(ComponentStatusText, ProgressAndResults) {
  const auto report = [](ComponentPhase phase, std::string card, std::string name, std::string file) {
    ComponentReport r;
    r.phase = phase;
    r.card = std::move(card);
    r.name = std::move(name);
    r.file = std::move(file);
    return r;
  };
  ComponentReport started = report(ComponentPhase::kStarted, "MB", "PSD bank 0", "PSD_BANK0.HEX");
  started.bytes_total = 32768;
  ComponentReport bytes = started;
  bytes.phase = ComponentPhase::kProgress;
  bytes.bytes_done = 12698;
  bytes.bytes_per_second = 5734;
  bytes.eta_ms = 3500;
  ComponentReport records = report(ComponentPhase::kProgress, "", "JTAG chain", "chain.svf");
  records.steps_total = 480;
  records.steps_done = 120;
  records.bytes_per_second = 30;
  records.eta_ms = 3723000;
  ComponentReport small = report(ComponentPhase::kProgress, "MB", "boot area", "boot.hex");
  small.bytes_total = 40;
  small.bytes_done = 12;
  small.bytes_per_second = 300;
  ComponentReport done = started;
  done.phase = ComponentPhase::kEnded;
  done.result = ComponentResult::kDone;
  done.detail = "programmed and verified";
  ComponentReport skipped = report(ComponentPhase::kEnded, "MB", "version V0", "");
  skipped.result = ComponentResult::kSkipped;
  skipped.detail = "device has 0102";
  ComponentReport failed = report(ComponentPhase::kEnded, "EXT", "JTAG chain", "chain.svf");
  failed.result = ComponentResult::kFailed;
  failed.detail = "TDO mismatch";
  const std::pair<ComponentReport, std::string> cases[] = {
      {started, "MB  PSD bank 0  PSD_BANK0.HEX  0.0/32.0 KB"},
      {bytes, "MB  PSD bank 0  PSD_BANK0.HEX  12.4/32.0 KB  5.6 KB/s  0:04 left"},
      {small, "MB  boot area  boot.hex  12/40 B  300 B/s"},
      {records, "JTAG chain  chain.svf  120/480 records  30 records/s  1:02:03 left"},
      {done, "MB  PSD bank 0  PSD_BANK0.HEX  32.0 KB  programmed and verified"},
      {skipped, "MB  version V0  skipped: device has 0102"},
      {failed, "EXT  JTAG chain  chain.svf  failed: TDO mismatch"},
  };
  for (const auto& [r, text] : cases) EXPECT_EQ(ComponentStatusText(r), text);
}

// The lines of the box's details, after its empty line: the partly programmed line, then the hints.
TEST(MainWindow, RunErrorBoxesCarryHints) {
  struct Case {
    const char* name;
    std::function<void(RunHarness&)> act;  // up to the run's end
    std::string error;
    std::string script;  // relative to the package
    testing::Matcher<const Lines&> details;
  };
  const Case cases[] = {
      {"a serial device that does not exist",
       [](RunHarness& h) {
         h.Main().SetComDevice("COM1", "/nonexistent/orbex-tty");
         h.transports.serial->fail_open = true;
         ASSERT_TRUE(h.Run());
       },
       "Error while opening COM1", "script.ini",
       testing::AllOf(
           testing::Contains("COM1 is /nonexistent/orbex-tty, which does not exist. Map COM1 to a "
                             "device with COM1_DEVICE=PATH in Updater.prm, or choose the device with "
                             "Port > Other serial device..."),
           testing::Not(testing::Contains(testing::HasSubstr("--port"))))},
      {"a local UDP port that cannot be bound",
       [](RunHarness& h) {
         UseUdp(h);
         h.transports.udp->fail_open = true;
         ASSERT_TRUE(h.Run());
       },
       "Error while opening LAN Device", "script.ini",
       testing::ElementsAre(testing::AllOf(testing::StartsWith("The local UDP port 10100 cannot be bound ("),
                                           testing::EndsWith("Choose another in Port > LAN/Setup.")))},
      {"a link that goes away",
       [](RunHarness& h) {
         StartAndHoldAtBank3(h);
         h.hold_when = nullptr;
         h.device.silent = true;
         h.transports.serial->failure_handler(SerialFailure::kHangUp, "");
         ASSERT_TRUE(h.RunToEnd());
       },
       "The device closed the connection", "MB/script.ini",
       testing::ElementsAre(kPartlyProgrammed, kLinkLostHint)},
      {"a refusal: no hint",
       [](RunHarness& h) {
         h.device.refused.insert("V8");
         ASSERT_TRUE(h.Run());
       },
       "Instruction unknown", "MB/script.ini", testing::ElementsAre(kPartlyProgrammed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    c.act(h);
    ASSERT_EQ(h.ui.run_errors.size(), 1u);
    const RunErrorBox& box = h.ui.run_errors[0];
    EXPECT_EQ(box.text, c.error + "\r\n" + kPackage + "/" + c.script);
    EXPECT_THAT(hex::SplitLines(box.details), c.details);
  }
}

TEST(MainWindow, RunsAreLogged) {
  const test::ScratchDir scratch("run_log_model");
  const std::string log = (scratch.Path() / "state/orbex-updater/runs.log").string();
  RunHarness h(kPackage, {}, log);
  ASSERT_TRUE(h.Run());
  h.device.refused.insert("V8");
  h.Main().OnManualClicked();
  ASSERT_TRUE(h.Run());
  h.device.refused.clear();
  h.device.heard.clear();
  StopAtBank3(h);
  Lines lines = *hex::ReadTextLines(log);
  for (std::string& line : lines) {
    // Each line is stamped to the millisecond; what follows is what this test reads.
    ASSERT_TRUE(testing::Value(line, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\.[0-9]{3} .*")))
        << line;
    line.erase(0, 24);
  }

  // Three runs, each between its header and its footer.
  std::vector<size_t> headers;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "start: Update, Talvenor Orbex Updater " ORBEX_VERSION) headers.push_back(i);
  ASSERT_EQ(headers.size(), 3u);
  for (size_t header : headers) {
    ASSERT_LT(header + 5, lines.size());
    EXPECT_EQ(Lines(lines.begin() + header + 1, lines.begin() + header + 6),
              (Lines{"package: " + kPackage, "script: " + kPackage + "/script.ini", "link: COM1 (/dev/ttyS0)",
                     header == headers[0] ? "mode: Auto" : "mode: Manual", "seal: Not sealed"}));
  }
  const auto body = [&lines](size_t from, size_t to) {
    return Lines(lines.begin() + from, lines.begin() + to);
  };
  const Lines first = body(headers[0], headers[1]);
  const Lines second = body(headers[1], headers[2]);
  const Lines third = body(headers[2], lines.size());
  const auto has = [](const Lines& part, const std::string& pattern) {
    return std::any_of(part.begin(), part.end(), [&pattern](const std::string& line) {
      return testing::Value(line, MatchesRegex(pattern));
    });
  };
  EXPECT_TRUE(has(first, "status: Synchronize\\.\\.\\."));
  EXPECT_TRUE(has(first, "component: MB  PSD bank 3  bank3\\.hex  [0-9]+ B  programmed and verified"));
  EXPECT_TRUE(has(first, "end: completed, device [0-9A-F]{4}, not partly programmed, 0:[0-9]{2}"));
  EXPECT_TRUE(has(second, "error: Instruction unknown \\(script .*/MB/script\\.ini\\)"));
  EXPECT_TRUE(has(second, "warning: The device is partly programmed.*"));
  EXPECT_TRUE(has(second, "end: error, device [0-9A-F]{4}, partly programmed, 0:[0-9]{2}"));
  // A run stopped after the device took a change: no box, but the log says it.
  EXPECT_TRUE(has(third,
                  "warning: The device is partly programmed: run the update again before "
                  "switching it off\\."));
  EXPECT_TRUE(has(third, "end: stopped, device [0-9A-F]{4}, partly programmed, 0:[0-9]{2}"));
  EXPECT_FALSE(has(first, "warning: .*partly programmed.*"));
  // Between the runs, nothing: the idle steps are not part of any run.
  EXPECT_FALSE(has(body(0, lines.size()), ".*Click on button START.*"));
}

}  // namespace
}  // namespace orbex
