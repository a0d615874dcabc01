// The update run's tables and texts: the card table, the device version table, the run's own
// messages and the fixed texts of scripts and the parameter file. The engines' texts and the device
// type table live in engines/messages.h, included here, so that each text is written once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/EngineTexts.h"

namespace orbex {

struct CardEntry {
  int32_t Number;
  std::string_view Name;
  std::string_view Folder;  // below the base folder, with a trailing delimiter
};

// Selected by a main-script line beginning with "CM"; its number is what FCurrentCard holds.
inline constexpr CardEntry MotherboardCard{255, "MB", "MB/"};
// Indexed by the card digit of a "C" line; an extension card is known by its index, not its Number.
inline constexpr std::array<CardEntry, 1> ExtensionCards{{{1, "EXT", "EXT/"}}};

struct DeviceVersionEntry {
  uint16_t DeviceId;
  uint16_t Version;  // written by the closing "OP " instruction
};
inline constexpr std::array<DeviceVersionEntry, 1> DeviceVersions{{{0xAAAA, 0x0000}}};

// Messages of the run, the main window and the dialogs' captions.
inline constexpr std::string_view MsgStart = "START";
inline constexpr std::string_view MsgStop = "STOP";
inline constexpr std::string_view MsgQuit = "QUIT";
inline constexpr std::string_view MsgClickStart = "Click on button START to begin program operation";
inline constexpr std::string_view MsgSynchronize = "Synchronize...";
inline constexpr std::string_view MsgSwitchOnDevice = "Switch ON device while pushing the ENTER button";
inline constexpr std::string_view MsgProgramCompleted = "Program operation completed";
inline constexpr std::string_view MsgErrorOpening = "Error while opening ";  // followed by the port name
inline constexpr std::string_view MsgErrorOpeningLan = "Error while opening LAN Device";
inline constexpr std::string_view MsgSyntaxError = "Syntax Error in script file line : ";
inline constexpr std::string_view MsgDeviceIdUnknown = "(Device Id Unknown)";
inline constexpr std::string_view MsgAbout = "About %s";
inline constexpr std::string_view MsgVersion = "Version : %s";
inline constexpr std::string_view MsgCopyright = "Copyright : %s";

// On the standard error stream when the parameter file cannot be written at close; followed by
// its path.
inline constexpr std::string_view kMsgParametersNotWritten = "Cannot write the parameter file ";

// Texts no engine reports but which the status box drops all the same.
inline constexpr std::string_view MsgErase = "Erase";
inline constexpr std::string_view MsgUpload = "Upload";
inline constexpr std::string_view MsgOperationBypassed = "Operation Bypassed";
inline constexpr std::string_view MsgUpdatingPromDevices = "Updating Prom Devices";
inline constexpr std::string_view MsgEndUpdate = "End Update";

// Info texts that ShowStatus drops when equal letter for letter.
inline constexpr std::array<std::string_view, 15> StatusDropList{MsgErase,
                                                                 MsgUpload,
                                                                 MsgVerifyChecksum,
                                                                 MsgReset,
                                                                 MsgEraseExtendedBoot,
                                                                 MsgUploadExtendedBoot,
                                                                 MsgEraseBank,
                                                                 MsgUploadBank,
                                                                 MsgVerifyBank,
                                                                 MsgOperationBypassed,
                                                                 MsgUpdatingPromDevices,
                                                                 MsgStarting,
                                                                 MsgPingOK,
                                                                 MsgPingError,
                                                                 MsgEndUpdate};
// Info texts that contain this anywhere, in any letter case, are dropped too.
inline constexpr std::string_view StatusDropInside = MsgPingCard;

// The program's identity.
inline constexpr std::string_view ProgramTitle = "Talvenor Orbex Updater";
inline constexpr std::string_view CaptionPrefix = "Talvenor Orbex Updater ";  // followed by the device part
inline constexpr std::string_view CompanyName = "Talvenor";

// Files of the update package, in the base folder.
inline constexpr std::string_view DefaultScriptName = "script.ini";
inline constexpr std::string_view ReadIdScriptName = "readid.ini";
inline constexpr std::string_view kParameterFileName = "Updater.prm";

// Script line kinds and the instructions the run makes itself.
inline constexpr std::string_view KeyMotherboardCard = "CM";
inline constexpr std::string_view KeyCard = "C";
inline constexpr std::string_view KeyComment = "rem";
inline constexpr std::string_view KeyProgram = "P";
inline constexpr std::string_view KeyVersion = "V";
inline constexpr std::string_view InstrSync = "SYN";
inline constexpr std::string_view InstrBootOption = "PB BOOT_EXT_OPTION.HEX";
inline constexpr std::string_view InstrWriteVersion = "OP ";  // followed by the version text
inline constexpr std::string_view InstrFinish = "FI";
inline constexpr std::string_view DefaultVersionText = "0000";
inline constexpr std::string_view ErrorBoxBreak = "\r\n";

// Serial port names of the Port menu, COM1 first.
inline constexpr std::array<std::string_view, 9> ComPortNames{"COM1", "COM2", "COM3", "COM4", "COM5",
                                                              "COM6", "COM7", "COM8", "COM9"};

// Parameter file keys, in the order a new file lists them, and their values.
inline constexpr std::string_view KeyConType = "CON_TYPE";
inline constexpr std::string_view KeyComPort = "COM_PORT";
inline constexpr std::string_view KeyRemoteIp = "REMOTE_IP";
inline constexpr std::string_view KeyRemotePort = "REMOTE_PORT";
inline constexpr std::string_view KeyLocalPort = "LOCAL_PORT";
inline constexpr std::string_view ValueRs232 = "RS232";
inline constexpr std::string_view ValueUdp = "UDP";
inline constexpr std::string_view ValueTcp = "TCP";
inline constexpr std::string_view ValueNone = "NONE";
inline constexpr std::string_view ValueNoPort = "NA";
inline constexpr std::string_view DefaultComPort = "COM1";
inline constexpr std::string_view DefaultRemoteIp = "192.168.0.10";
inline constexpr int32_t DefaultIpPort = 10500;
// COM<n>_DEVICE=<path> maps a Port menu name to a device path; the keys keep their place in the file.
inline constexpr std::string_view ComDeviceKeySuffix = "_DEVICE";

// The pattern with its "%s" replaced by the argument.
std::string FormatText(std::string_view pattern, std::string_view arg);

}  // namespace orbex
