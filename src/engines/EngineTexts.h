// The texts the engines report, and the device type table. The run's constants unit includes this
// file and adds its own texts, so that every text is written in exactly one place.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orbex {

// Device codes accepted in the device's DeviceCode variable and offered in the boot loader handshake,
// tried in this order.
inline constexpr std::array<uint16_t, 3> DeviceTypes{32, 33, 40};

// Shared by several engines (and by the run for scripts and sub-scripts): preceded by a path.
inline constexpr std::string_view MsgFileNotFound = " File not found !!!";
inline constexpr std::string_view MsgInstructionUnknown = "Instruction unknown";
inline constexpr std::string_view MsgChecksumError = "Checksum Error";
inline constexpr std::string_view MsgErrorWhileErasing = "Error while erasing !!!";
// No blank before the exclamation marks, unlike the erase text.
inline constexpr std::string_view MsgErrorWhileWriting = "Error while writing!!!";
inline constexpr std::string_view MsgTooManyTransmissionError = "Too Many Transmission Error !!!";
inline constexpr std::string_view MsgIdNumber = "ID Number : ";
inline constexpr std::string_view MsgUpdateNotAllowed = "Update Not Allowed !!!";

// Instruction engine.
inline constexpr std::string_view MsgStarting = " Starting ";
inline constexpr std::string_view MsgPingCard = "Ping Card ";  // followed by the card digit
inline constexpr std::string_view MsgPingOK = "Ping OK";
inline constexpr std::string_view MsgPingError = "Ping Error";
inline constexpr std::string_view MsgReset = "Reset";
inline constexpr std::string_view MsgErrorWritingVersion = "Error while writing version number !!!";
inline constexpr std::string_view MsgErrorReadingVersion = "Error while reading version number !!!";
// A "wait" whose argument is not a non-negative decimal number; followed by the argument.
inline constexpr std::string_view MsgBadWaitTime = "Bad wait time : ";
// An "M" whose card character is not a decimal digit; followed by what stands after the "M".
inline constexpr std::string_view MsgBadCardNumber = "Bad card number : ";

// Boot loader engine.
// Also the device part of the main window's caption; %s stands for four hex digits.
inline constexpr std::string_view MsgDeviceID = "Device ID : %s";
inline constexpr std::string_view MsgBootChecksum = "Boot Checksum : ";  // followed by 4 hex digits
inline constexpr std::string_view MsgVerifyDeviceType = "Verify Device Type";
inline constexpr std::string_view MsgBadTypeOfDevice = "Bad type of device !!!";
inline constexpr std::string_view MsgEraseExtendedBoot = "Erase Extended Boot";
inline constexpr std::string_view MsgUploadExtendedBoot = "Upload Extended Boot";
inline constexpr std::string_view MsgVerifyChecksum = "Verify Checksum";
inline constexpr std::string_view MsgBootFileEmpty = "Boot File Empty !!!";

// PSD engine.
inline constexpr std::string_view MsgEraseBank = "Erase Bank";
inline constexpr std::string_view MsgUploadBank = "Upload Bank";
inline constexpr std::string_view MsgVerifyBank = "Verify Bank";
inline constexpr std::string_view MsgKeybFileEmpty = "Keyb File Empty !!!";
inline constexpr std::string_view MsgExtractMcuId = "Extract MCU ID";

// JTAG engine.
inline constexpr std::string_view MsgExtractJtagDevicesId = "Extract JTAG Devices ID";
inline constexpr std::string_view MsgEffectFileEmpty = "Effect File Empty !!!";
inline constexpr std::string_view MsgErrorInEffectFileLine = "Error in Effect file line : ";
inline constexpr std::string_view MsgErrorExecutingEffectFileLine =
    "Error while executing Effect file line : ";

}  // namespace orbex
