// The texts the engines report, and the device type table. The run's constants unit includes this
// file and adds its own texts, so that every text is written in exactly one place.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orbex {

// Device codes accepted in the device's DeviceCode variable and offered in the boot loader handshake,
// tried in this order.
inline constexpr std::array<uint16_t, 3> kDeviceTypes{32, 33, 40};

// Shared by several engines (and by the run for scripts and sub-scripts): preceded by a path.
inline constexpr std::string_view kMsgFileNotFound = " File not found !!!";
// A file named in a script that resolves outside the update package; followed by the name.
inline constexpr std::string_view kMsgFileOutsidePackage = "File outside the package : ";
// A line of a HEX file that is not an Intel HEX record; followed by the file and line number.
inline constexpr std::string_view kMsgNotARecord = "Not an Intel HEX record : ";
inline constexpr std::string_view kMsgInstructionUnknown = "Instruction unknown";
inline constexpr std::string_view kMsgChecksumError = "Checksum Error";
inline constexpr std::string_view kMsgErrorWhileErasing = "Error while erasing !!!";
// No blank before the exclamation marks, unlike the erase text.
inline constexpr std::string_view kMsgErrorWhileWriting = "Error while writing!!!";
inline constexpr std::string_view kMsgTooManyTransmissionError = "Too Many Transmission Error !!!";
inline constexpr std::string_view kMsgIdNumber = "ID Number : ";
inline constexpr std::string_view kMsgUpdateNotAllowed = "Update Not Allowed !!!";

// Instruction engine.
inline constexpr std::string_view kMsgStarting = " Starting ";
inline constexpr std::string_view kMsgPingCard = "Ping Card ";  // followed by the card digit
inline constexpr std::string_view kMsgPingOk = "Ping OK";
inline constexpr std::string_view kMsgPingError = "Ping Error";
inline constexpr std::string_view kMsgReset = "Reset";
inline constexpr std::string_view kMsgErrorWritingVersion = "Error while writing version number !!!";
inline constexpr std::string_view kMsgErrorReadingVersion = "Error while reading version number !!!";
// A "wait" whose argument is not a non-negative decimal number; followed by the argument.
inline constexpr std::string_view kMsgBadWaitTime = "Bad wait time : ";
// An "M" whose card character is not a decimal digit; followed by what stands after the "M".
inline constexpr std::string_view kMsgBadCardNumber = "Bad card number : ";

// Boot loader engine.
// Also the device part of the main window's caption; %s stands for four hex digits.
inline constexpr std::string_view kMsgDeviceId = "Device ID : %s";
inline constexpr std::string_view kMsgBootChecksum = "Boot Checksum : ";  // followed by 4 hex digits
inline constexpr std::string_view kMsgVerifyDeviceType = "Verify Device Type";
inline constexpr std::string_view kMsgBadTypeOfDevice = "Bad type of device !!!";
inline constexpr std::string_view kMsgEraseExtendedBoot = "Erase Extended Boot";
inline constexpr std::string_view kMsgUploadExtendedBoot = "Upload Extended Boot";
inline constexpr std::string_view kMsgVerifyChecksum = "Verify Checksum";
inline constexpr std::string_view kMsgBootFileEmpty = "Boot File Empty !!!";

// PSD engine.
inline constexpr std::string_view kMsgEraseBank = "Erase Bank";
inline constexpr std::string_view kMsgUploadBank = "Upload Bank";
inline constexpr std::string_view kMsgVerifyBank = "Verify Bank";
inline constexpr std::string_view kMsgKeybFileEmpty = "Keyb File Empty !!!";
inline constexpr std::string_view kMsgExtractMcuId = "Extract MCU ID";

// JTAG engine.
inline constexpr std::string_view kMsgExtractJtagDevicesId = "Extract JTAG Devices ID";
inline constexpr std::string_view kMsgEffectFileEmpty = "Effect File Empty !!!";
inline constexpr std::string_view kMsgErrorInEffectFileLine = "Error in Effect file line : ";
inline constexpr std::string_view kMsgErrorExecutingEffectFileLine =
    "Error while executing Effect file line : ";

}  // namespace orbex
