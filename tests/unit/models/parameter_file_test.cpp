// The parameter file "Updater.prm": read at start into the Port menu and the LAN setup dialog,
// written at close.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hex/TextLines.h"
#include "models/ParameterFile.h"
#include "models/UpdaterProgram.h"
#include "support/ChildProcess.h"
#include "support/FakeTransports.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

namespace fs = std::filesystem;

// Runs the program model against real parameter files in scratch folders. A test writes
// Updater.prm or leaves it out, builds a ParamsProgram, which reads the settings on construction,
// may pick another port, and calls Close, which saves. The checks then compare whole files byte by
// byte, so line ends and line order count. The later tests make saving difficult, through a
// symbolic link, a size limit or missing rights, and look at what Close reports as well as at what
// is on disk. Files are written in binary mode so that their line ends arrive unchanged.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Stands for one run of the program in a package folder; a second object on the same folder acts
// as the next start.
class ParamsProgram {
 public:
  explicit ParamsProgram(const fs::path& dir) {
    UpdaterModelSetup setup;
    setup.transports = &transports;
    setup.ui = &ui;
    setup.base_dir = dir.string();
    program = std::make_unique<UpdaterProgram>(setup);
  }
  // The checked item of the Port menu: "COM1".."COM9" or "LAN".
  std::string CheckedPort() {
    UpdaterModel& m = program->Model();
    if (m.lan_item.Checked()) return "LAN";
    const MenuItemModel* items[] = {&m.com1_item, &m.com2_item, &m.com3_item, &m.com4_item, &m.com5_item,
                                    &m.com6_item, &m.com7_item, &m.com8_item, &m.com9_item};
    std::string checked;
    for (int i = 0; i < 9; ++i)
      if (items[i]->Checked()) checked += "COM" + std::to_string(i + 1);
    return checked;  // more than one name would show a broken radio group
  }

  FakeTransportFactory transports;
  RecordingUserInterface ui;
  // Declared last and so destroyed first: the setup handed it plain pointers to transports and ui,
  // which must outlive it.
  std::unique_ptr<UpdaterProgram> program;
};

// The lines a save adds for a file that names none of the LAN keys, in the order they are added,
// after CON_TYPE and COM_PORT.
const std::string kDefaults = "REMOTE_IP=192.168.0.10\r\nREMOTE_PORT=10500\r\nLOCAL_PORT=10500\r\n";

// Each row is loaded, checked in the menu and the dialog, saved and compared. A save rewrites a
// known key where it stands, keeps unknown lines in place, and adds missing keys at the end in the
// order CON_TYPE, COM_PORT, REMOTE_IP, REMOTE_PORT, LOCAL_PORT. In a file that is rewritten, a
// line that ended in LF comes out with CR LF.
TEST(ParameterFile, LoadAndSave) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no file
    std::string port;                 // checked Port item
    // The LAN dialog's mode, which is TCP even when the menu has a serial port checked.
    ConnectionType mode;
    std::string remote_ip;
    int32_t remote_port, local_port;
    std::string saved;
  };
  // COM10 and com3 both fall back to COM1, as the value must be exactly one of the menu's names. A
  // key is found in lower case too, but "CON_TYPE =UDP" names another key because of the blank, so
  // it stays and a CON_TYPE line is added. A known key with nothing after its = is left as it is
  // and the setting is added at the end; on loading, the empty first COM_PORT still hides the
  // later COM5. A port that is no integer gives 10500.
  const Case cases[] = {
      {"no file", std::nullopt, "COM1", ConnectionType::kTcp, "192.168.0.10", 10500, 10500,
       "CON_TYPE=RS232\r\nCOM_PORT=COM1\r\n" + kDefaults},
      {"UDP with local port 10100", "CON_TYPE=UDP\r\nLOCAL_PORT=10100\r\n", "LAN", ConnectionType::kUdp,
       "192.168.0.10", 10500, 10100,
       "CON_TYPE=UDP\r\nLOCAL_PORT=10100\r\nCOM_PORT=NA\r\nREMOTE_IP=192.168.0.10\r\nREMOTE_PORT=10500\r\n"},
      {"rs232 in lower case", "CON_TYPE=rs232\r\nCOM_PORT=COM4\r\n", "COM4", ConnectionType::kTcp,
       "192.168.0.10", 10500, 10500, "CON_TYPE=RS232\r\nCOM_PORT=COM4\r\n" + kDefaults},
      {"con_type as key", "con_type=TCP\r\nREMOTE_IP=10.0.0.9\r\n", "LAN", ConnectionType::kTcp, "10.0.0.9",
       10500, 10500,
       "CON_TYPE=TCP\r\nREMOTE_IP=10.0.0.9\r\nCOM_PORT=NA\r\nREMOTE_PORT=10500\r\nLOCAL_PORT=10500\r\n"},
      {"a blank before =", "CON_TYPE =UDP\r\nCOM_PORT=COM2\r\n", "COM2", ConnectionType::kTcp, "192.168.0.10",
       10500, 10500, "CON_TYPE =UDP\r\nCOM_PORT=COM2\r\nCON_TYPE=RS232\r\n" + kDefaults},
      {"COM10", "COM_PORT=COM10\r\n", "COM1", ConnectionType::kTcp, "192.168.0.10", 10500, 10500,
       "COM_PORT=COM1\r\nCON_TYPE=RS232\r\n" + kDefaults},
      {"com3", "COM_PORT=com3\r\n", "COM1", ConnectionType::kTcp, "192.168.0.10", 10500, 10500,
       "COM_PORT=COM1\r\nCON_TYPE=RS232\r\n" + kDefaults},
      {"an empty COM_PORT line first", "COM_PORT=\r\nCON_TYPE=RS232\r\nCOM_PORT=COM5\r\n", "COM1",
       ConnectionType::kTcp, "192.168.0.10", 10500, 10500,
       "COM_PORT=\r\nCON_TYPE=RS232\r\nCOM_PORT=COM5\r\nCOM_PORT=COM1\r\n" + kDefaults},
      {"unknown lines kept in place",
       "; site settings\r\nCON_TYPE=RS232\r\nOPERATOR=bench "
       "4\r\nCOM_PORT=COM2\r\nREMOTE_PORT=$2774\r\nLF=only\n",
       "COM2", ConnectionType::kTcp, "192.168.0.10", 10100, 10500,
       "; site settings\r\nCON_TYPE=RS232\r\nOPERATOR=bench "
       "4\r\nCOM_PORT=COM2\r\nREMOTE_PORT=10100\r\nLF=only\r\n"
       "REMOTE_IP=192.168.0.10\r\nLOCAL_PORT=10500\r\n"},
      {"ports that are no integers", "CON_TYPE=UDP\r\nREMOTE_PORT=abc\r\nLOCAL_PORT=\r\n", "LAN",
       ConnectionType::kUdp, "192.168.0.10", 10500, 10500,
       "CON_TYPE=UDP\r\nREMOTE_PORT=10500\r\nLOCAL_PORT=\r\nCOM_PORT=NA\r\nREMOTE_IP=192.168.0.10\r\nLOCAL_"
       "PORT=10500\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchDir dir("params_" + std::to_string(n++));
    // The file must be there before the program is built, since the constructor reads it; a row
    // without one starts from the defaults.
    if (c.file) WriteFile(dir.Path() / "Updater.prm", *c.file);
    ParamsProgram p(dir);
    EXPECT_EQ(p.CheckedPort(), c.port);
    const LanSetup& dlg = p.program->LanSetupLogic();
    EXPECT_EQ(dlg.Mode(), c.mode);
    EXPECT_EQ(dlg.RemoteAddress(), c.remote_ip);
    EXPECT_EQ(dlg.RemotePort(), c.remote_port);
    EXPECT_EQ(dlg.LocalPort(), c.local_port);
    // The box shows the number as decimal however the file wrote it: $2774 appears as 10100.
    EXPECT_EQ(dlg.remote_port_box.text, std::to_string(c.remote_port));

    std::ostringstream errors;
    p.program->Close(errors);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(hex::ReadFileBytes((dir.Path() / "Updater.prm").string()), c.saved);
  }
}

TEST(ParameterFile, RoundTripChangesNothing) {
  const std::string file =
      "# bench 4\r\nCON_TYPE=UDP\r\nCOM_PORT=NA\r\nREMOTE_IP= 10.1.1.1\r\nCOM3_DEVICE=/dev/ttyUSB0\r\n"
      "REMOTE_PORT=10600\r\nLOCAL_PORT=10100\r\nEXTRA=a=b\r\n";
  const test::ScratchDir dir("params_roundtrip");
  WriteFile(dir.Path() / "Updater.prm", file);
  {
    // The block ends the program before the bytes are compared, so a write made while it is
    // destroyed would show too.
    ParamsProgram p(dir);
    // The value is taken as it stands after the =, with its leading blank, and so goes back out
    // unchanged.
    EXPECT_EQ(p.program->LanSetupLogic().RemoteAddress(), " 10.1.1.1");
    EXPECT_EQ(p.program->Model().ComDevices().at("COM3"), "/dev/ttyUSB0");
    // The Port menu names it; a run's link brings it to the serial port when it opens.
    EXPECT_NE(p.program->Model().com3_item.Caption().find("/dev/ttyUSB0"), std::string::npos);
    std::ostringstream errors;
    p.program->Close(errors);
  }
  EXPECT_EQ(hex::ReadFileBytes((dir.Path() / "Updater.prm").string()), file);
}

TEST(ParameterFile, ChoicesMadeWhileRunningAreSavedAtClose) {
  const test::ScratchDir dir("params_choices");
  ParamsProgram p(dir);
  // No file exists here, so all five lines come from Close: COM7 from this click and defaults for
  // the rest.
  p.program->Model().OnComClicked(7);
  std::ostringstream errors;
  p.program->Close(errors);
  EXPECT_EQ(hex::ReadFileBytes((dir.Path() / "Updater.prm").string()),
            "CON_TYPE=RS232\r\nCOM_PORT=COM7\r\n" + kDefaults);
}

TEST(ParameterFile, UnwritableFileStillCloses) {
  const test::ScratchDir missing("params_missing");
  // Neither folder level exists, so there is nothing to read and no place to write; construction
  // still succeeds with the defaults.
  ParamsProgram p(missing.Path() / "no_such_dir" / "nested");
  std::ostringstream errors;
  p.program->Close(errors);
  EXPECT_NE(errors.str().find("Cannot write the parameter file "), std::string::npos);
  EXPECT_NE(errors.str().find("nested/Updater.prm"), std::string::npos);
  // A failed save must not keep Close from finishing: the link ends up without a connection.
  EXPECT_EQ(p.program->Model().Run().Link().Connection(), ConnectionType::kNone);
}

// The comparison is by lines and not by bytes. The five lines here equal what a save would write,
// so the file is left untouched and keeps its LF ends, which a rewrite would have turned into CR
// LF.
TEST(ParameterFile, WrittenOnlyWhenASettingChanged) {
  // LF ends, read as the very lines a save would write: nothing to save.
  const std::string file =
      "CON_TYPE=RS232\nCOM_PORT=COM2\nREMOTE_IP=192.168.0.10\nREMOTE_PORT=10500\nLOCAL_PORT=10500\n";
  const test::ScratchDir dir("params_unchanged");
  WriteFile(dir.Path() / "Updater.prm", file);
  ParamsProgram p(dir);
  std::ostringstream errors;
  p.program->Close(errors);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(hex::ReadFileBytes((dir.Path() / "Updater.prm").string()), file);
}

// A directory is listed in no particular order, so the names are sorted; capitals sort before
// small letters, which puts Updater.prm ahead of before.prm.
std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A new file replaces the old one whole: another name of the old file keeps the old content, and
// no new file is left over beside it.
TEST(ParameterFile, ReplacedWholeWithItsRightsKept) {
  const std::string old_file = "CON_TYPE=RS232\r\nCOM_PORT=COM2\r\n" + kDefaults;
  const test::ScratchDir dir("params_replaced");
  const fs::path prm = dir.Path() / "Updater.prm";
  WriteFile(prm, old_file);
  // Set explicitly, since the umask would otherwise decide the rights; the new file has to take
  // 0640 over from the old one.
  ASSERT_EQ(::chmod(prm.c_str(), 0640), 0);
  // A hard link is a second name for the same file. Writing in place would change before.prm as
  // well, while putting a new file under the name Updater.prm leaves it with the old content.
  fs::create_hard_link(prm, dir.Path() / "before.prm");
  ParamsProgram p(dir);
  // A setting has to change, because unchanged settings are not written at all.
  p.program->Model().OnComClicked(7);
  std::ostringstream errors;
  p.program->Close(errors);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(hex::ReadFileBytes(prm.string()), "CON_TYPE=RS232\r\nCOM_PORT=COM7\r\n" + kDefaults);
  EXPECT_EQ(hex::ReadFileBytes((dir.Path() / "before.prm").string()), old_file);
  EXPECT_EQ(fs::status(prm).permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"Updater.prm", "before.prm"}));
}

// A package's Updater.prm that is a symbolic link may lead to a file of the user's own: it is left
// alone, and the settings are kept for the user instead, 0600, and read from there next time.
TEST(ParameterFile, ASymbolicLinkIsLeftAloneAndTheSettingsKeptForTheUser) {
  const std::optional<std::string> targets[] = {"export PATH=/usr/bin\n", std::nullopt};
  for (const std::optional<std::string>& target : targets) {
    SCOPED_TRACE(target ? "to a file" : "leading nowhere");
    const test::ScratchDir dir("params_symlink");
    const std::string config = (dir.Path() / "config").string();
    // The value is copied into a string before setenv runs, since the pointer from getenv may not
    // survive the change.
    const std::optional<std::string> old_config =
        std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                       : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::create_directories(dir.Path() / "pkg");
    if (target) dir.Write("bashrc", *target);
    fs::create_symlink(dir.Path() / "bashrc", dir.Path() / "pkg" / "Updater.prm");
    // Asked for after XDG_CONFIG_HOME is set, because the path lies below that folder.
    const std::string own = UserParameterFile((dir.Path() / "pkg").string());
    {
      ParamsProgram p(dir.Path() / "pkg");
      p.program->Model().OnComClicked(7);
      std::ostringstream errors;
      p.program->Close(errors);
      const std::string reason =
          "Updater.prm is a symbolic link: the settings were kept in " + own + " instead";
      EXPECT_NE(errors.str().find(reason), std::string::npos) << errors.str();
      EXPECT_EQ(p.program->Model().status_bar.Text(), reason);
      EXPECT_EQ(p.program->Model().status_bar.TextTone(), StatusBarModel::Tone::kWarning);
    }
    // For the link leading nowhere the target is empty, which matches only if reading finds no
    // file: nothing may have been created through the link.
    EXPECT_EQ(hex::ReadFileBytes((dir.Path() / "bashrc").string()), target);
    // Renaming a new file onto this name would replace the link itself and leave its target alone,
    // so the link is checked separately.
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "pkg" / "Updater.prm"));
    EXPECT_EQ(own.rfind(config + "/orbex-updater/packages/", 0), 0u) << own;
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The next start finds COM7 in the user's copy although the link is still in the package. This
    // has to come before the variable is restored, or the copy would be looked for elsewhere.
    EXPECT_EQ(ParamsProgram(dir.Path() / "pkg").CheckedPort(), "COM7");
    if (old_config)
      ::setenv("XDG_CONFIG_HOME", old_config->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
}

// A disk that fills while the settings are written (here: a file size limit, which fails the write
// as a full disk does) leaves the old file whole and no new file beside it, and says why.
TEST(ParameterFile, AFullDiskLeavesTheOldFileWhole) {
  const std::string file = "CON_TYPE=RS232\r\nCOM_PORT=COM2\r\n" + kDefaults;
  const test::ScratchDir dir("params_full_disk");
  const fs::path pkg = dir.Path() / "pkg";
  fs::create_directories(pkg);
  WriteFile(pkg / "Updater.prm", file);
  // Run in a child process because the limit would otherwise stay in force for the tests that
  // follow; the status bar's text comes back as the outcome.
  const std::string outcome = test::InAChild(
      [] {
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error, as it does on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // The first line, CON_TYPE=RS232 with its CR LF, already takes 14 + 2 = 16 bytes, so the
        // new content cannot be written whole.
        const rlimit small{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &small);
      },
      [&] {
        ParamsProgram p(pkg);
        p.program->Model().OnComClicked(7);
        std::ostringstream errors;
        p.program->Close(errors);
        return p.program->Model().status_bar.Text();
      });
  EXPECT_EQ(outcome.rfind("The settings were not saved: ", 0), 0u) << outcome;
  EXPECT_EQ(hex::ReadFileBytes((pkg / "Updater.prm").string()), file);
  // A single entry means that the unfinished new file was removed again.
  EXPECT_EQ(std::distance(fs::directory_iterator(pkg), fs::directory_iterator()), 1);
}

// A package the user cannot write (a read-only stick, a folder of root's) is left alone: the
// settings are kept for the user, 0600, said where in the status bar and on stderr, and read and
// saved there from then on. With nowhere to keep them, the status bar says they were not saved.
TEST(ParameterFile, ReadOnlyPackagesKeepTheSettingsForTheUser) {
  const std::string file = "CON_TYPE=RS232\r\nCOM_PORT=COM2\r\n" + kDefaults;
  struct Case {
    const char* name;
    bool folder_read_only;  // else Updater.prm is a folder of its own
    bool config_folder;     // XDG_CONFIG_HOME names a folder the user may write; else neither it nor HOME
  };
  const Case cases[] = {
      {"a folder the user cannot write", true, true},
      {"an Updater.prm that is no regular file", false, true},
      {"nowhere to keep them", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchDir dir("params_read_only");
    const fs::path pkg = dir.Path() / "pkg";
    const fs::path prm = pkg / "Updater.prm";
    const fs::path config = dir.Path() / "config";
    fs::create_directories(pkg);
    fs::create_directories(config);
    if (c.folder_read_only) {
      WriteFile(prm, file);
      // The file itself may be written by anyone, yet replacing it needs a new entry in the
      // folder, which 0555 refuses. The folder's rights decide, not the file's.
      ASSERT_EQ(::chmod(prm.c_str(), 0666), 0);
      ASSERT_EQ(::chmod(pkg.c_str(), 0555), 0);
    } else {
      // Here the name is taken by a directory, so there is no regular file to read or to replace.
      fs::create_directories(prm);
    }
    // The unprivileged child owns its configuration folder, as a user owns theirs.
    if (::geteuid() == 0) {
      // Giving a folder to another user takes root; in a run as an ordinary user the folder
      // already has the right owner.
      ASSERT_EQ(::chown(config.c_str(), test::kNobody, test::kNobody), 0);
    }
    const test::ScopedEnv xdg("XDG_CONFIG_HOME",
                              c.config_folder ? std::optional<std::string>(config.string()) : std::nullopt);
    const char* home_now = std::getenv("HOME");
    // HOME has to go as well in the last row, since a home folder would still offer a place for
    // the settings. home_now is tested first because a string cannot be built from a null pointer.
    const test::ScopedEnv home(
        "HOME", c.config_folder && home_now ? std::optional<std::string>(home_now) : std::nullopt);
    const std::string own = UserParameterFile(pkg.string());
    // Permission bits do not hold root back, so the program runs as an unprivileged user. Its
    // result is one text of three parts joined by "|": the error stream, the status bar and the
    // tone.
    const std::string outcome = test::AsUnprivilegedUser([&] {
      ParamsProgram p(pkg);
      p.program->Model().OnComClicked(7);
      std::ostringstream errors;
      p.program->Close(errors);
      const bool warned = p.program->Model().status_bar.TextTone() == StatusBarModel::Tone::kWarning;
      return errors.str() + "|" + p.program->Model().status_bar.Text() + "|" + (warned ? "warning" : "plain");
    });
    ::chmod(pkg.c_str(), 0755);
    if (c.folder_read_only) {
      EXPECT_EQ(hex::ReadFileBytes(prm.string()), file);
    }
    // One entry, Updater.prm itself: the attempt to save left nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(pkg), fs::directory_iterator()), 1);
    if (!c.config_folder) {
      const std::string reason = "The settings were not saved: " + pkg.string() +
                                 " cannot be written, and there is no folder for your own settings";
      // The same reason appears twice, on the stream behind a prefix naming the file, and alone in
      // the status bar.
      EXPECT_EQ(outcome, "Cannot write the parameter file " + prm.string() + ": " + reason + "\n|" + reason +
                             "|warning");
      // Nothing was kept in this row, so the checks of the user's copy do not apply.
      continue;
    }
    const std::string kept = "Settings kept in " + own;
    // Keeping the settings elsewhere counts as success here: the text has no "Cannot write" prefix
    // and the tone is plain, unlike the warning given for a symbolic link.
    EXPECT_EQ(outcome, kept + "\n|" + kept + "|plain");
    EXPECT_EQ(own.rfind(config.string() + "/orbex-updater/packages/", 0), 0u) << own;
    EXPECT_EQ(hex::ReadFileBytes(own), "CON_TYPE=RS232\r\nCOM_PORT=COM7\r\n" + kDefaults);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // From then on the settings are the user's, even where the package could be written.
    ParamsProgram again(pkg);
    // COM7 can only come from the user's copy, since the package's file still says COM2 or is a
    // directory.
    EXPECT_EQ(again.CheckedPort(), "COM7");
    again.program->Model().OnComClicked(5);
    std::ostringstream errors;
    again.program->Close(errors);
    // The place is named again at this later save, not just the first time.
    EXPECT_EQ(errors.str(), kept + "\n");
    EXPECT_EQ(hex::ReadFileBytes(own), "CON_TYPE=RS232\r\nCOM_PORT=COM5\r\n" + kDefaults);
    if (c.folder_read_only) {
      EXPECT_EQ(hex::ReadFileBytes(prm.string()), file);
    }
  }
}

TEST(ParameterFile, KeysAndComDevices) {
  const ParameterLines lines{"x",
                             "com2_device=/dev/ttyACM0",
                             "COM2_DEVICE=/dev/other",
                             "COM4_DEVICE=",
                             "COMX_DEVICE=/dev/no",
                             "COM12_DEVICE=/dev/ttyUSB3",
                             "Key=first",
                             "KEY=second"};
  // The first of two lines for COM2 wins, and its lower-case key comes back as "COM2". An empty
  // device and a COMX without a number are left out, while COM12 is taken although the Port menu
  // ends at COM9.
  EXPECT_EQ(ReadComDevices(lines),
            (std::map<std::string, std::string>{{"COM2", "/dev/ttyACM0"}, {"COM12", "/dev/ttyUSB3"}}));
  // Key and KEY count as the same key, and the earlier line wins.
  EXPECT_EQ(ParameterValue(lines, "key", "d"), "first");
  EXPECT_EQ(ParameterValue(lines, "x", "d"), "d");  // a line without "=" names nothing
  // Found at index 3, counting from 0, even though its value is empty: this looks for the key
  // alone, while ReadComDevices drops such a line.
  EXPECT_EQ(FindParameter(lines, "COM4_DEVICE"), 3u);
}

}  // namespace
}  // namespace orbex
