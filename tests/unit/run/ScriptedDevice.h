// A device that answers the updater the way the real one does, for the run's tests: the
// text-variable phase ("?" -> DeviceCode<code>, "<n>yU" -> UPD<n>), the boot loader handshake and
// identity, HEX uploads checked against the verify record's sum, PSD banks, the instruction
// commands with versions per component and card pings, and the JTAG commands and records.
//
// Every text the updater sends is one command (`Hear`); the answers wait in `outbox` until the
// test delivers them, the way the event loop hands received text over between two steps.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hex/IntelHex.h"

namespace orbex::test {

class ScriptedDevice {
 public:
  struct Upload {
    std::string target;  // "boot" or "bank<n>"
    std::vector<std::string> lines;
    bool verified = false;
  };

  uint16_t device_code = 32;
  bool answers_var_mode = true;  // false: switched off, only the boot loader (ENTER held) answers
  bool silent = false;
  std::string boot_checksum = "1FFF";
  std::string device_id = "00AB";
  std::map<char, std::string> versions;  // component character -> four characters; "0000" when unset
  std::set<int> present_cards{0};
  std::string psd_id = "AB";
  std::string jtag_id = "78563412";
  std::set<std::string> refused;  // commands answered "I"

  std::vector<std::string> heard;  // every text received, in order
  std::deque<std::string> outbox;  // answers not yet delivered
  std::vector<Upload> uploads;     // finished or running uploads, in order
  std::vector<std::string> jtag_records;

  bool Heard(const std::string& text) const {
    for (const std::string& h : heard)
      if (h == text) return true;
    return false;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& h : heard) n += h == text;
    return n;
  }

  void Hear(const std::string& text) {
    heard.push_back(text);
    if (silent) return;
    if (text == "?") {
      if (answers_var_mode) Answer("DEV" + std::to_string(device_code) + "\r\n");
      return;
    }
    if (text.size() > 2 && text.ends_with("yU")) {
      if (answers_var_mode) Answer("UPD" + text.substr(0, text.size() - 2) + "\r\n");
      return;
    }
    if (refused.contains(text)) return Answer("I");
    if (!expectVersionFor_.empty()) {
      versions[expectVersionFor_[0]] = text;
      expectVersionFor_.clear();
      return Answer(".");
    }
    if (text == "%") return Answer(".");
    if (text == "32" || text == "33" || text == "40") {
      if (std::stoi(text) != device_code) return Answer("X");
      return Answer("." + boot_checksum + device_id + ".");
    }
    if (text.starts_with(":")) return Record(text);
    if (text == "PB") return StartUpload("boot", 0x4000, 0x5FFF);
    if (text.size() == 2 && (text[0] == 'P' || text[0] == 'D' || text[0] == 'F') && text[1] >= '0' &&
        text[1] <= '8') {
      const int n = text[1] - '0';
      if (text[0] == 'P') {
        if (n == 8) return Answer(".");
        return StartUpload("bank" + std::to_string(n), n == 0 ? 0x0000 : 0x8000, n == 0 ? 0x7FFF : 0xFFFF);
      }
      if (text[0] == 'D') return Answer("." + (n == 8 ? jtag_id : psd_id) + ".");
      return Answer(".");
    }
    if (text == "RS" || text == "NP" || text == "FI" || text == "FY") return Answer(".");
    if (text == "UV" || text == "OP") {
      expectVersionFor_ = text;
      return Answer(".");
    }
    if (text.size() == 2 && text[0] == 'V') {
      expectVersionFor_ = text.substr(1);
      return Answer(".");
    }
    if (text.size() == 2 && text[0] == 'T') {
      auto it = versions.find(text[1]);
      return Answer("." + (it == versions.end() ? std::string("0000") : it->second) + ".");
    }
    if (text.size() == 2 && text[0] == 'M') return Answer(present_cards.contains(text[1] - '0') ? "." : "X");
    Answer("I");
  }

  std::string Version(char component) const {
    auto it = versions.find(component);
    return it == versions.end() ? std::string("0000") : it->second;
  }

 private:
  void Answer(const std::string& text) { outbox.push_back(text); }

  void StartUpload(const std::string& target, uint16_t first, uint16_t last) {
    uploads.push_back({target, {}, false});
    uploading_ = true;
    rangeFirst_ = first;
    rangeLast_ = last;
    Answer("..");  // command accepted, area erased
  }

  void Record(const std::string& text) {
    const std::string line = text.substr(0, text.find('\r'));
    if (!uploading_) {
      jtag_records.push_back(line);
      return Answer(".");
    }
    const hex::HexRecord record = hex::ParseHexRecord(line);
    if (record.type != hex::kVerifyRecordType) {
      uploads.back().lines.push_back(line);
      return Answer(".");
    }
    uploading_ = false;
    const std::string expected =
        hex::WordToHex(hex::HexRangeChecksum(uploads.back().lines, rangeFirst_, rangeLast_));
    const bool match = line.substr(9, 4) == expected;
    uploads.back().verified = match;
    Answer(match ? "." : "X");
  }

  std::string expectVersionFor_;
  bool uploading_ = false;
  uint16_t rangeFirst_ = 0;
  uint16_t rangeLast_ = 0;
};

}  // namespace orbex::test
