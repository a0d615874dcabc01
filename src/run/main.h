// The main window's logic and the run sequencer. TMainFich owns the device link and the four
// engines and walks an update run as one state machine stepped by Timer1 and by received text.
// The window and the command-line runner bind to its control models and call its handlers;
// nothing of the run lives in them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/InstCourante.h"
#include "engines/progboot.h"
#include "engines/progjtag.h"
#include "engines/progpsd.h"
#include "link/ComDriver.h"
#include "link/Transports.h"
#include "link/UserInterface.h"
#include "run/CompDlg.h"
#include "run/ControlModels.h"

namespace orbex {

class TIPConfigDlg;

enum tRunState : uint8_t {
  RUN_IDLE = 0,
  RUN_START = 1,
  RUN_QUERY_DEVICE = 2,
  RUN_WAIT_DEVICE = 3,
  RUN_SYNCHRONIZE = 4,
  RUN_SYNC_WAIT = 5,
  RUN_ERROR = 6,
  RUN_SHOW_ERROR = 7,
  RUN_FINISH = 8,
  RUN_FINISH_WAIT = 9,
  RUN_COMPLETED = 10,
  // 11 is not used.
  RUN_NEXT_LINE = 12,
  RUN_LINE_WAIT = 13,
  RUN_NEXT_CARD_LINE = 14,
  RUN_CARD_LINE_WAIT = 15,
  RUN_BOOT_OPTION = 16,
  RUN_BOOT_OPTION_WAIT = 17,
  RUN_VERSION_WAIT = 18,
};

// How a run ended, for hosts that report it without reading the status box.
enum class TRunEnd { Completed, Error, Stopped };

struct TRunOutcome {
  TRunEnd End = TRunEnd::Completed;
  std::string ErrorText;  // the error that ended the run
  std::string ErrorPath;  // the script shown under it: the main script, or the card sub-script
  std::string ScriptFile;
  int32_t DeviceID = 0;  // 0 when the device reported none
};

struct TMainFichSetup {
  TransportFactory* Transports = nullptr;     // the link's serial port, UDP and TCP sockets
  UserInterface* UI = nullptr;                // modal boxes and dialogs
  std::string BaseDir;                        // empty: the executable's folder
  std::optional<std::string> ScriptArgument;  // the first command-line argument: the main script
};

class TMainFich {
 public:
  explicit TMainFich(const TMainFichSetup& setup);
  ~TMainFich();
  TMainFich(const TMainFich&) = delete;
  TMainFich& operator=(const TMainFich&) = delete;

  // The LAN setup dialog, created after the window; set before LoadParameters.
  void SetIPConfigDlg(TIPConfigDlg* dialog) { FIPConfigDlg = dialog; }

  // Controls.
  ButtonModel Start;
  ButtonModel ReadId{"Read Id"};
  ButtonModel Quit{"Quit"};
  ProgressBarModel ProgressBar1;
  ProgressBarModel ProgressBar2;
  ProgressBarModel ProgressBar3;
  MemoModel MemoStatus;
  TimerModel Timer1;
  TextModel Caption;
  MenuItemModel Port1{"&Port"};
  MenuItemModel Com11{"Com &1"}, Com21{"Com &2"}, Com31{"Com &3"}, Com41{"Com &4"}, Com51{"Com &5"},
      Com61{"Com &6"}, Com71{"Com &7"}, Com81{"Com &8"}, Com91{"Com &9"};
  MenuItemModel LAN1{"LAN/Setup"};
  MenuItemModel Program1{"&Mode"};
  MenuItemModel MAuto{"&Auto"};
  MenuItemModel MManual{"&Manual"};
  MenuItemModel About1{"&About"};
  MenuItemModel AboutUpdater{"&About Updater..."};

  // Entry points of the host.
  void Timer1Timer();
  void ComDriverRecString(TComDriver* sender, int32_t nro);
  void StartClick();
  void ReadIdClick();
  void QuitClick();
  // Saves the parameters and closes the link; false when the parameter file could not be written.
  bool FormClose();
  void FormPaint();

  // Menu handlers.
  void ComClick(int n);  // n = 1..9: Com11Click .. Com91Click
  void Com11Click() { ComClick(1); }
  void Com21Click() { ComClick(2); }
  void Com31Click() { ComClick(3); }
  void Com41Click() { ComClick(4); }
  void Com51Click() { ComClick(5); }
  void Com61Click() { ComClick(6); }
  void Com71Click() { ComClick(7); }
  void Com81Click() { ComClick(8); }
  void Com91Click() { ComClick(9); }
  void LAN1Click();
  void MAutoClick();
  void MManualClick();
  void AboutUpdaterClick();

  // The parameter file "Updater.prm" of the base folder.
  void LoadParameters();
  bool SaveParameters();

  std::string SelectedComPort() const;
  // A serial port that replaces the Port menu's choice in the runs that follow: a device path given
  // on the command line, also used in the error texts. Empty: the checked COM item.
  void SetSerialPortOverride(std::string name) { FSerialPortOverride = std::move(name); }
  std::string DeviceIdText() const;
  void ShowStatus(const std::string& text);
  void ReportRunError(const std::string& text);

  // The window is to close (Quit, or the QUIT role of Start); the host then calls FormClose.
  std::function<void()> OnClose;
  // Fired when a run returns to idle: completed, after its error box, or stopped.
  std::function<void(const TRunOutcome&)> OnRunEnd;

  tRunState RunState() const { return FRunState; }
  int32_t DeviceID() const { return FDevID; }
  const std::string& ExeDir() const { return FExeDir; }
  const std::string& ScriptFile() const { return FScriptFile; }
  const std::string& CurentCardDir() const { return FCurentCardDir; }
  void WriteCurentCardDir(const std::string& dir);
  // COM<n> names mapped to device paths (COM<n>_DEVICE keys); hosts may add their own.
  const std::map<std::string, std::string>& ComDevices() const { return FComDevices; }
  void SetComDevice(const std::string& name, const std::string& path);

  TComDriver& ComDriver() { return *FComDriver; }
  TProgBoot& ProgBoot() { return *FProgBoot; }
  TInstCrt& InstCrt() { return *FInstCrt; }
  TProgPsd& ProgPsd() { return *FProgPsd; }
  TProgJtag& ProgJtag() { return *FProgJtag; }
  TCompSelDlg& CompSelDlg() { return *FCompSelDlg; }

 private:
  void FormCreate();
  void WireEngine(TGestionnaire& engine);
  void RunStep();
  void LeaveRun(TRunEnd end);
  void RestoreButtonsAfterRun();
  void AppendStatus(const std::string& text);
  bool OpenLink();

  // Script lines.
  void TakeScriptLine();
  void TakeCardLine();
  void LoadCardScript();
  void OfferLine();
  void StepBusyEngines();
  void FilterScript();
  void FilterCardScript();

  // Engine events.
  void EngineSend(TGestionnaire* sender);
  void EngineReceive(TGestionnaire* sender);
  void EngineChangeBufIn(TGestionnaire* sender);
  void EngineChangeBusy(TGestionnaire* sender);
  void EngineStepProgress(TGestionnaire* sender);
  void EngineChangeMaxProgress(TGestionnaire* sender);
  void EngineInfo(TGestionnaire* sender);
  void EngineError(TGestionnaire* sender);
  void EngineChangeDeviceID(TGestionnaire* sender);
  void InstVersionSame(TGestionnaire* sender, int32_t component);
  void InstCardError(TGestionnaire* sender, int32_t card);
  void InstCardReady(TGestionnaire* sender, int32_t card);
  void LookupVersion();

  // The four engines in the order lines are offered: boot loader, instruction, PSD, JTAG.
  std::array<TGestionnaire*, 4> Engines() const;
  MenuItemModel* ComItem(int n);
  const MenuItemModel* ComItem(int n) const;

  TransportFactory& FTransports;
  UserInterface& FUserInterface;
  std::string FBaseDir;
  std::optional<std::string> FScriptArgument;
  TIPConfigDlg* FIPConfigDlg = nullptr;

  tRunState FRunState = RUN_IDLE;
  std::vector<std::string> FScriptLines;
  std::vector<std::string> FCardLines;
  std::unique_ptr<TProgBoot> FProgBoot;
  std::unique_ptr<TInstCrt> FInstCrt;
  std::unique_ptr<TProgPsd> FProgPsd;
  std::unique_ptr<TProgJtag> FProgJtag;
  std::unique_ptr<TComDriver> FComDriver;
  std::unique_ptr<TCompSelDlg> FCompSelDlg;
  std::string FScriptFile;
  std::string FCardFile;
  int32_t FCurrentCard = -1;
  int32_t FScriptLine = 0;
  int32_t FCardLine = 0;
  std::string FCurrentLine;
  std::string FRxBuffer;
  bool FEngineBusy = false;
  uint32_t FTimeout = 0;
  uint16_t FDevIndex = 0;
  uint16_t FDevQueries = 0;
  int32_t FDevID = 0;
  bool FAllowUpdate = false;
  std::string FVersionText;
  std::string FRunError;
  std::string FExeDir;
  std::vector<std::string> FParams;
  std::string FCurentCardDir;
  std::map<std::string, std::string> FComDevices;
  std::string FSerialPortOverride;
  bool FInStep = false;  // a step is running: received text waits for the next one
  bool FClosed = false;
};

}  // namespace orbex
