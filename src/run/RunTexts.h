// The update run's tables and texts: the card table, the device version table, the run's own
// messages and the fixed texts of scripts and the parameter file. The engines' texts and the device
// type table live in engines/messages.h, included here, so that each text is written once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/EngineTexts.h"
#include "link/PortNames.h"

namespace orbex {

struct CardEntry {
  int32_t number;
  std::string_view name;
  std::string_view folder;  // below the base folder, with a trailing delimiter
};

// Selected by a main-script line beginning with "CM"; its number is what the run holds as its current card.
inline constexpr CardEntry kMotherboardCard{255, "MB", "MB/"};
// Indexed by the card digit of a "C" line; an extension card is known by its index, not its Number.
inline constexpr std::array<CardEntry, 1> kExtensionCards{{{1, "EXT", "EXT/"}}};

struct DeviceVersionEntry {
  uint16_t device_id;
  uint16_t version;  // written by the closing "OP " instruction
};
inline constexpr std::array<DeviceVersionEntry, 1> kDeviceVersions{{{0xAAAA, 0x0000}}};

// Messages of the run, the main window and the dialogs' captions.
inline constexpr std::string_view kMsgStart = "START";
inline constexpr std::string_view kMsgStop = "STOP";
inline constexpr std::string_view kMsgQuit = "QUIT";
inline constexpr std::string_view kMsgClickStart = "Click on button START to begin program operation";
inline constexpr std::string_view kMsgSynchronize = "Synchronize...";
inline constexpr std::string_view kMsgSwitchOnDevice = "Switch ON device while pushing the ENTER button";
inline constexpr std::string_view kMsgProgramCompleted = "Program operation completed";
inline constexpr std::string_view kMsgErrorOpening = "Error while opening ";  // followed by the port name
inline constexpr std::string_view kMsgErrorOpeningLan = "Error while opening LAN Device";
inline constexpr std::string_view kMsgSyntaxError = "Syntax Error in script file line : ";
inline constexpr std::string_view kMsgDeviceIdUnknown = "(Device Id Unknown)";
// The error box lists the first problems of a refused package, then how many more it has.
inline constexpr std::string_view kMsgMoreProblems = "... and %s more";
// The device sent more than any engine could take.
inline constexpr std::string_view kMsgUnexpectedAnswer = "Unexpected answer from the device";
// The device left something sent unanswered for longer than the run's limit.
inline constexpr std::string_view kMsgPortFault = "The serial port failed: ";
inline constexpr std::string_view kMsgNoAnswer = "No answer from the device";
// Nobody accepted the TCP connection to "HOST:PORT" (%s).
inline constexpr std::string_view kMsgConnectionRefused =
    "Connection refused by %s: is the device on and listening?";
// The device's end of the link went away: a TCP close or reset, a serial hang-up.
inline constexpr std::string_view kMsgDeviceClosedConnection = "The device closed the connection";
// The system refused bytes for the device; its own message follows.
inline constexpr std::string_view kMsgWriteFailed = "Error while writing to the device: ";
// A run that did not complete after the device acknowledged a change.
inline constexpr std::string_view kMsgPartlyProgrammed =
    "The device is partly programmed: run the update again before switching it off.";
// Closing the window while a run is in progress asks this first.
inline constexpr std::string_view kMsgStopAndClose = "An update is in progress. Stop it and close?";
inline constexpr std::string_view kMsgAbout = "About %s";
inline constexpr std::string_view kMsgVersion = "Version : %s";
inline constexpr std::string_view kMsgCopyright = "Copyright : %s";

// On the standard error stream when the parameter file cannot be written at close; followed by
// its path.
inline constexpr std::string_view kMsgParametersNotWritten = "Cannot write the parameter file ";

// Texts no engine reports but which the status box drops all the same.
inline constexpr std::string_view kMsgErase = "Erase";
inline constexpr std::string_view kMsgUpload = "Upload";
inline constexpr std::string_view kMsgOperationBypassed = "Operation Bypassed";
inline constexpr std::string_view kMsgUpdatingPromDevices = "Updating Prom Devices";
inline constexpr std::string_view kMsgEndUpdate = "End Update";

// Info texts that ShowStatus drops when equal letter for letter.
inline constexpr std::array<std::string_view, 15> kStatusDropList{kMsgErase,
                                                                  kMsgUpload,
                                                                  kMsgVerifyChecksum,
                                                                  kMsgReset,
                                                                  kMsgEraseExtendedBoot,
                                                                  kMsgUploadExtendedBoot,
                                                                  kMsgEraseBank,
                                                                  kMsgUploadBank,
                                                                  kMsgVerifyBank,
                                                                  kMsgOperationBypassed,
                                                                  kMsgUpdatingPromDevices,
                                                                  kMsgStarting,
                                                                  kMsgPingOk,
                                                                  kMsgPingError,
                                                                  kMsgEndUpdate};
// Info texts that contain this anywhere, in any letter case, are dropped too.
inline constexpr std::string_view kStatusDropInside = kMsgPingCard;

// The program's identity.
inline constexpr std::string_view kProgramTitle = "Talvenor Orbex Updater";
inline constexpr std::string_view kCaptionPrefix = "Talvenor Orbex Updater ";  // followed by the device part
inline constexpr std::string_view kCompanyName = "Talvenor";

// Files of the update package, in the base folder.
inline constexpr std::string_view kDefaultScriptName = "script.ini";
inline constexpr std::string_view kReadIdScriptName = "readid.ini";
inline constexpr std::string_view kParameterFileName = "Updater.prm";

// Script line kinds and the instructions the run makes itself.
inline constexpr std::string_view kKeyMotherboardCard = "CM";
inline constexpr std::string_view kKeyCard = "C";
inline constexpr std::string_view kKeyComment = "rem";
inline constexpr std::string_view kKeyProgram = "P";
inline constexpr std::string_view kKeyVersion = "V";
inline constexpr std::string_view kInstrSync = "SYN";
inline constexpr std::string_view kInstrBootOption = "PB BOOT_EXT_OPTION.HEX";
inline constexpr std::string_view kInstrWriteVersion = "OP ";  // followed by the version text
inline constexpr std::string_view kInstrFinish = "FI";
inline constexpr std::string_view kDefaultVersionText = "0000";
inline constexpr std::string_view kErrorBoxBreak = "\r\n";

// Parameter file keys, in the order a new file lists them, and their values.
inline constexpr std::string_view kKeyConType = "CON_TYPE";
inline constexpr std::string_view kKeyComPort = "COM_PORT";
inline constexpr std::string_view kKeyRemoteIp = "REMOTE_IP";
inline constexpr std::string_view kKeyRemotePort = "REMOTE_PORT";
inline constexpr std::string_view kKeyLocalPort = "LOCAL_PORT";
inline constexpr std::string_view kValueRs232 = "RS232";
inline constexpr std::string_view kValueUdp = "UDP";
inline constexpr std::string_view kValueTcp = "TCP";
inline constexpr std::string_view kValueNone = "NONE";
inline constexpr std::string_view kValueNoPort = "NA";
inline constexpr std::string_view kDefaultComPort = "COM1";
inline constexpr std::string_view kDefaultRemoteIp = "192.168.0.10";
inline constexpr int32_t kDefaultIpPort = 10500;

// The pattern with its "%s" replaced by the argument.
std::string FormatText(std::string_view pattern, std::string_view arg);

}  // namespace orbex
