/*
 * Simulates a device that is updated over a text link: its variables, its boot loader and its JTAG
 * player. Feed passes each character to Take, which collects a unit (a token, a command, a line or
 * a fixed number of characters) as the current phase demands. A completed unit changes the memory,
 * the versions or the chain, may move the phase on, and yields replies through Answer. Writing the
 * update variable leads to the handshake, then the device type, then commands; uploads, version
 * texts and JTAG records are phases that return to commands. The fault plan can replace an answer
 * at set points.
 */
#include "device.h"

#include <algorithm>
#include <cctype>

#include "hex/IntelHex.h"
#include "wire.h"

namespace orbex::devsim {

namespace {

using Phase = Device::Phase;

// The device variables of the text-variable protocol: the command token that ends a query or a set,
// and the token that begins the device's reply line.
struct VariableRow {
  std::string_view command;
  std::string_view reply;
  // Digits before the token of a row that is not settable are ignored, and the reply is that of a
  // query.
  bool settable;
  bool has_value;
};

constexpr std::array<VariableRow, 6> kVariables = {{
    {"@", "ADBG", true, true},
    {">", "DDBG", true, true},
    {"?", "DEV", false, true},
    {"yU", "UPD", true, true},
    {"$", "$", false, false},
    {"#", "#", false, false},
}};
// Row numbers of kVariables, also used for variables_; they must follow when rows are added or
// moved.
constexpr size_t kDevRow = 2;
constexpr size_t kUpdaterRow = 3;
constexpr uint32_t kUpdateModeArm = 1;
constexpr uint32_t kUpdateModeGo = 254;

constexpr size_t kMaxLine = 1100;  // a record of 255 bytes is 521 characters
constexpr uint8_t kEndRecordType = 0x01;
constexpr uint8_t kRunTestType = 0x04;
constexpr uint8_t kStateType = 0x05;
constexpr uint8_t kEndIrType = 0x06;
constexpr uint8_t kEndDrType = 0x07;
// Flags in the upper half of a scan record's type; the lower half is 2 for IR and 3 for DR. So
// 0x73 is a DR scan with capture, start and end.
constexpr uint8_t kScanTdo = 0x10;
constexpr uint8_t kScanStart = 0x20;
constexpr uint8_t kScanEnd = 0x40;
constexpr uint8_t kScanShort = 0x80;

struct Range {
  uint16_t first;
  uint16_t last;
};
// What the verify record is checked against: the extended boot area, the lower half for PSD
// bank 0, the upper half for the other banks.
constexpr Range kBootVerify{0x4000, 0x5FFF};
constexpr Range kBank0Verify{0x0000, 0x7FFF};
constexpr Range kBankVerify{0x8000, 0xFFFF};

uint16_t SumRange(const MemoryImage& image, Range r) {
  // The sum is cut to 16 bits at the end: an erased upper half gives 0x8000 * 0xFF = 0x7F8000, so
  // 0x8000. The address is 32 bits wide because a 16-bit one would wrap after 0xFFFF and the loop
  // would not end.
  uint32_t sum = 0;
  for (uint32_t a = r.first; a <= r.last; ++a) sum += image[a];
  return static_cast<uint16_t>(sum);
}

uint32_t HexDigitsValue(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) v = v * 16 + static_cast<uint32_t>(hex::HexValue(c));
  return v;
}

std::string OrDash(std::string text) { return text.empty() ? "-" : text; }

}  // namespace

std::string_view Device::PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kVariable:
      return "var";
    case Phase::kBootSync:
      return "sync";
    case Phase::kDeviceType:
      return "type";
    case Phase::kCommand:
      return "command";
    case Phase::kUpload:
      return "upload";
    case Phase::kVersionText:
      return "version";
    case Phase::kJtagPlay:
      return "jtag";
    case Phase::kTdiText:
      return "tdi";
    case Phase::kTdoWait:
      return "tdo";
  }
  return "?";
}

// The parameter is moved from first, so chain_ and versions_ are filled from config_, which must
// be initialized before them. Memory starts erased, as 0xFF.
Device::Device(DeviceConfig config, FaultPlan faults)
    : config_(std::move(config)),
      faults_(std::move(faults)),
      chain_(config_.chain),
      phase_(InitialPhase()),
      boot_(0x10000, 0xFF),
      versions_(config_.versions) {
  banks_.fill(MemoryImage(0x10000, 0xFF));
}

// Resets the conversation only: memory, versions, variables and counters carry over from the
// session before.
void Device::StartSession() {
  phase_ = InitialPhase();
  unit_.clear();
  unit_overflow_ = false;
  pending_y_ = false;
  updater_armed_ = false;
}

std::vector<Reply> Device::Feed(std::string_view bytes) {
  out_.clear();
  // An unfinished unit stays in unit_ between calls, so it makes no difference how the text is
  // split.
  for (char c : bytes) Take(c);
  return std::move(out_);
}

void Device::Answer(std::string tx, std::string step) {
  if (tx == "R") ++counters_.retries;
  if (tx == "X") ++counters_.refusals;
  if (tx == "I") ++counters_.unknown;
  ++counters_.exchanges;
  // The received unit goes with the first reply to it. A second reply, such as the identity after
  // the device type, has an empty rx but the same phase.
  out_.push_back(Reply{std::move(rx_), std::move(tx), std::move(step), std::string(PhaseName(rx_phase_))});
  rx_.clear();
}

void Device::Trace(std::string line) {
  if (on_trace) on_trace(line);
  trace_.push_back(std::move(line));
}

// Callers set rx_ and rx_phase_ first, since Answer reports them. Any half-received unit is
// dropped.
void Device::Sync() {
  unit_.clear();
  Answer(".", "sync");
  phase_ = Phase::kDeviceType;
  sync_answered_ = true;
}

std::string Device::IdentityAnswer() const {
  // The boot loader reports its checksum raised by 0x6000; the updater takes that off again.
  const uint16_t checksum = static_cast<uint16_t>(SumRange(boot_, kBootVerify) + 0x6000);
  // An erased boot area sums to 0x2000 * 0xFF = 0x1FE000, cut to 0xE000; raised by 0x6000 it wraps
  // to 0x4000.
  return hex::WordToHex(checksum) + hex::WordToHex(config_.device_id) + ".";
}

std::string Device::ComponentVersion(char component) const {
  const auto it = versions_.find(component);
  return it == versions_.end() ? "FFFF" : it->second;  // never written: erased memory
}

void Device::Take(char c) {
  // Every completed unit is remembered with the phase it arrived in, for the first answer to it.
  auto complete = [this](std::string unit) {
    rx_ = std::move(unit);
    rx_phase_ = phase_;
  };
  switch (phase_) {
    case Phase::kVariable:
      TakeVariable(c);
      break;
    case Phase::kBootSync:
      // Other characters are passed over without an answer.
      if (c == '%') {
        complete("%");
        Sync();
      }
      break;
    case Phase::kDeviceType:
      if (c == '%') {
        // The engine repeats "%" until it sees an answer, so with a slow line several arrive; an
        // answer to a repeat would be taken as the answer to the device type. Only a "%" that
        // follows other input (a restarted handshake) is answered again.
        if (!sync_answered_) {
          complete("%");
          Sync();
        }
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        unit_ += c;
        if (unit_.size() == 2) {
          const uint32_t code = static_cast<uint32_t>(std::stoul(unit_));
          complete(std::move(unit_));
          unit_.clear();
          if (code == config_.device_code) {
            Answer(".", "type");
            Answer(IdentityAnswer(), "identity");
            phase_ = Phase::kCommand;
          } else {
            // The phase stays, so the next two digits are tried as a device type again.
            Answer("X", "type");
          }
        }
      } else {
        unit_.clear();
      }
      // For "%%3%" after update mode is entered, the first "%" is answered, the second is not, the
      // "3" clears the flag, and the last "%" is answered again.
      if (c != '%') sync_answered_ = false;
      break;
    case Phase::kCommand:
      TakeCommand(c);
      break;
    case Phase::kUpload:
    case Phase::kJtagPlay:
      TakeLine(c);
      break;
    case Phase::kVersionText:
      unit_ += c;
      if (unit_.size() == 4) {
        const std::string text = std::move(unit_);
        unit_.clear();
        // Must come before the phase changes, or the reply would be filed under the command phase.
        complete(text);
        phase_ = Phase::kCommand;
        // A planted answer stores nothing, and the device is already back at commands, so the
        // version command has to be sent again before another text.
        if (auto a = faults_.At(FaultStep::kVersion, 0, command_)) {
          Answer(std::string(1, *a), "version");
          break;
        }
        versions_written_[command_] = text;
        // Only "V" commands feed what "T" reads back: after "V1" and "0203", "T1" reports "0203".
        // Other version commands are kept in versions_written_ alone.
        if (command_[0] == 'V') versions_[command_[1]] = text;
        Answer(".", "version");
      }
      break;
    case Phase::kTdiText:
      unit_ += c;
      if (unit_.size() == scan_.tdi_chars) {
        const TdiText tdi = SplitTdiText(unit_);
        complete(std::move(unit_));
        unit_.clear();
        if (!tdi.sum_ok) {
          // The engine sends the record again, and the text after it.
          phase_ = Phase::kJtagPlay;
          Answer("R", "tdi");
          break;
        }
        RunScan(scan_, BitsFromHex(ReverseHexBytes(tdi.digits), scan_.bits));
      }
      break;
    case Phase::kTdoWait:
      if (c == '.') {
        complete(".");
        // A scan with capture counts as a statement only here, once the other side has accepted
        // the data.
        ++statements_acked_;
        phase_ = Phase::kJtagPlay;
        Answer(".", "statement");
      } else if (c == 'R') {
        complete("R");
        ++counters_.tdo_resends;
        // tdo_reply_ holds the reply with its right sum, so a planted wrong sum is seen only the
        // first time.
        Answer(tdo_reply_, "tdo");
      }
      break;
  }
}

// The number comes before its token: in "254yU" the digits gather in unit_, "y" is held back, and
// "U" completes the token with the value 254.
void Device::TakeVariable(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) {
    // A digit after a "y" without its "U" starts a new number, so "12y34@" sets 34.
    if (pending_y_) unit_.clear();
    pending_y_ = false;
    // Ten digits at most, which std::stoull can take without throwing; further ones are dropped.
    if (unit_.size() < 10) unit_ += c;
    return;
  }
  if (c == 'y') {
    pending_y_ = true;
    return;
  }
  std::string token;
  if (c == 'U' && pending_y_) {
    token = "yU";
  } else if (c == '@' || c == '>' || c == '?' || c == '$' || c == '#') {
    token = std::string(1, c);
  }
  pending_y_ = false;
  const std::string digits = std::move(unit_);
  unit_.clear();
  // A character that ends no token discards the digits before it, without an answer.
  if (token.empty()) return;
  // Each token made above has a row in the table. A new token without one would give an index past
  // its end.
  const size_t row =
      static_cast<size_t>(std::find_if(kVariables.begin(), kVariables.end(),
                                       [&](const VariableRow& r) { return r.command == token; }) -
                          kVariables.begin());
  rx_ = digits + token;
  rx_phase_ = phase_;
  const VariableRow& var = kVariables[row];
  bool enter_boot_loader = false;
  if (!digits.empty() && var.settable) {
    const uint32_t value = static_cast<uint32_t>(std::stoull(digits));
    variables_[row] = value;
    if (row == kUpdaterRow) {
      // Update mode is entered by writing 1 and then 254.
      enter_boot_loader = value == kUpdateModeGo && updater_armed_;
      // Any other written value disarms: 1, 7, 254 does not enter update mode, while 1, 254 does.
      // A query in between has no digits and leaves the arming alone.
      updater_armed_ = value == kUpdateModeArm;
    }
  }
  std::string reply(var.reply);
  if (var.has_value) reply += std::to_string(row == kDevRow ? config_.device_code : variables_[row]);
  Answer(reply + "\r\n", row == kDevRow ? "query" : "variable");
  // The reply to the 254 is already queued, so it goes out as a variable reply before the phase
  // changes.
  if (enter_boot_loader) {
    updater_armed_ = false;
    phase_ = Phase::kBootSync;
  }
}

void Device::TakeCommand(char c) {
  // Line ends and "%" are special only as the first character. Later they complete a command, so
  // "P%" is answered as unknown.
  if (unit_.empty()) {
    if (c == '\r' || c == '\n') return;
    if (c == '%') {
      rx_ = "%";
      rx_phase_ = phase_;
      Sync();
      return;
    }
  }
  unit_ += c;
  if (unit_.size() < 2) return;
  std::string command = std::move(unit_);
  unit_.clear();
  rx_ = command;
  rx_phase_ = phase_;
  Dispatch(command);
}

void Device::Dispatch(const std::string& command) {
  const auto& unknown = config_.unknown_commands;
  // Asked first, so the configuration can make a command unknown that the device would otherwise
  // carry out.
  if (std::find(unknown.begin(), unknown.end(), command) != unknown.end()) {
    Answer("I", "unknown");
    return;
  }
  const char a = command[0];
  const char b = command[1];
  auto start_upload = [&](UploadTarget target, size_t bank) {
    command_ = command;
    Answer(".", command);
    // The command has its "." by now, so a refusal is the second answer. The image is left as it
    // was and the phase stays at commands.
    if (auto refused = faults_.At(FaultStep::kErase, 0, command)) {
      Answer(std::string(1, *refused), "erase");
      return;
    }
    target_ = target;
    target_bank_ = bank;
    MemoryImage& image = target == UploadTarget::kBoot ? boot_ : banks_[bank];
    // The whole image is erased, so addresses no line writes count as 0xFF in the verify sum.
    std::fill(image.begin(), image.end(), uint8_t{0xFF});
    (target == UploadTarget::kBoot ? boot_programmed_ : bank_programmed_[bank]) = true;
    lines_acked_ = 0;
    upload_ended_ = false;
    phase_ = Phase::kUpload;
    Answer(".", "erase");
  };

  // Whole commands and single letters are told apart by order and range: "PB" is the boot area,
  // "P0" to "P7" are banks, and "P8" plays JTAG records.
  if (command == "PB") {
    start_upload(UploadTarget::kBoot, 0);
  } else if (command == "RS" || command == "NP" || command == "FY") {
    Answer(".", command);
  } else if (command == "FI") {
    // The update is over: the card restarts its normal firmware.
    Answer(".", command);
    phase_ = InitialPhase();
  } else if (command == "UV" || command == "OP" || a == 'V') {
    command_ = command;
    Answer(".", command);
    phase_ = Phase::kVersionText;
  } else if (a == 'T') {
    Answer(".", command);
    Answer(ComponentVersion(b) + ".", "version-read");
  } else if (a == 'M') {
    Answer(config_.present_cards.find(b) != std::string::npos ? "." : "X", "ping");
  } else if (a == 'P' && b >= '0' && b <= '7') {
    start_upload(UploadTarget::kBank, static_cast<size_t>(b - '0'));
  } else if (command == "P8") {
    command_ = command;
    statements_acked_ = 0;
    Answer(".", command);
    phase_ = Phase::kJtagPlay;
  } else if (a == 'D' && b >= '0' && b <= '7') {
    Answer(".", command);
    Answer(config_.psd_id + ".", "psd-id");
  } else if (command == "D8") {
    Answer(".", command);
    Answer(chain_.ChainIdText() + ".", "chain-id");
  } else if (a == 'F' && b >= '0' && b <= '8') {
    Answer(".", command);
  } else {
    Answer("I", "unknown");
  }
}

void Device::TakeLine(char c) {
  // Only at the start of a line; within one, "%" is an ordinary character of the record.
  if (unit_.empty() && !unit_overflow_ && c == '%') {
    // A new handshake: the updater was restarted in the middle of a transfer.
    rx_ = "%";
    rx_phase_ = phase_;
    Sync();
    return;
  }
  if (c != '\n') {
    if (unit_.size() < kMaxLine) {
      unit_ += c;
    } else {
      // The rest of an overlong line is swallowed up to its line end and earns a single "R", so
      // its tail is not taken for a new line.
      unit_overflow_ = true;
    }
    return;
  }
  std::string line = std::move(unit_);
  unit_.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  rx_ = line;
  rx_phase_ = phase_;
  if (unit_overflow_) {
    unit_overflow_ = false;
    Answer("R", "line");
    return;
  }
  if (phase_ == Phase::kUpload) {
    HandleUploadLine(line);
  } else {
    HandleJtagRecord(line);
  }
}

void Device::HandleUploadLine(const std::string& line) {
  const auto rec = ParseWireRecord(line);
  // A malformed line is turned down before the fault plan is asked.
  if (!rec) {
    Answer("R", "line");
    return;
  }
  const bool verify = rec->type == hex::kVerifyRecordType;
  const std::string step = verify ? "verify" : "line";
  // Data lines are numbered from 1, and the number rises only when a line is accepted, so a line
  // sent again keeps its number. The verify record is asked for as 0.
  if (auto a = faults_.At(verify ? FaultStep::kVerify : FaultStep::kLine, verify ? 0 : lines_acked_ + 1,
                          command_)) {
    // "X" ends the upload; after another planted answer the device still waits for a line.
    if (*a == 'X') phase_ = Phase::kCommand;
    Answer(std::string(1, *a), step);
    return;
  }
  if (faults_.RandomRetry()) {
    Answer("R", step);
    return;
  }
  MemoryImage& image = target_ == UploadTarget::kBoot ? boot_ : banks_[target_bank_];
  ++counters_.lines;
  if (verify) {
    const Range range = target_ == UploadTarget::kBoot ? kBootVerify
                        : target_bank_ == 0            ? kBank0Verify
                                                       : kBankVerify;
    // The verify record ends the upload whether or not the sum matches.
    phase_ = Phase::kCommand;
    Answer(rec->data_text == hex::WordToHex(SumRange(image, range)) ? "." : "X", step);
    return;
  }
  // Lines after the end record are still acknowledged, but no longer change the memory.
  if (!upload_ended_) {
    if (rec->type == 0x00) {
      // Bytes past the end of the image are left out: four bytes at 0xFFFE store two.
      for (size_t k = 0; k < rec->bytes.size() && rec->address + k <= 0xFFFF; ++k)
        image[rec->address + k] = rec->bytes[k];
    } else if (rec->type == kEndRecordType) {
      upload_ended_ = true;
    }
  }
  ++lines_acked_;
  Answer(".", step);
}

void Device::HandleJtagRecord(const std::string& line) {
  const auto rec = ParseWireRecord(line);
  if (!rec) {
    Answer("R", "record");
    return;
  }
  // The number is that of the statement about to be played, and it does not move while a record is
  // repeated.
  if (auto a = faults_.At(FaultStep::kJtag, statements_acked_ + 1, command_)) {
    Answer(std::string(1, *a), "record");
    return;
  }
  if (faults_.RandomRetry()) {
    Answer("R", "record");
    return;
  }
  const uint8_t type = rec->type;
  if (type == kEndRecordType) {
    ++counters_.lines;
    phase_ = Phase::kCommand;
    Answer(".", "end");
    return;
  }
  if (type >= kRunTestType && type <= kEndDrType) {
    const bool ok = RunTapRecord(type, rec->data_text);
    if (ok) {
      ++statements_acked_;
      ++counters_.lines;
    }
    Answer(ok ? "." : "X", "record");
    return;
  }
  // Types 4 to 7 were handled above, so only scans are left. The flags do not matter for telling
  // IR from DR: 0x42 and 0x02 are both IR.
  const uint8_t kind = type & 0x0F;
  if (kind != 2 && kind != 3) {
    Answer("X", "record");
    return;
  }
  ++counters_.lines;
  PendingScan scan;
  scan.ir = kind == 2;
  // For a scan, the address field of the record carries the number of bits.
  scan.bits = rec->address;
  scan.start = (type & kScanStart) != 0;
  scan.end = (type & kScanEnd) != 0;
  scan.capture = (type & kScanTdo) != 0;
  if (scan.ir) {
    RunScan(scan, BitsFromHex(ReverseHexBytes(rec->data_text), scan.bits));
  } else if (type & kScanShort) {
    // One digit stands for the whole TDI value.
    const char digit = rec->data_text.empty() ? '0' : rec->data_text[0];
    // Rounded up to whole digits: 10 bits need (10 + 3) / 4 = 3 digits.
    RunScan(scan, BitsFromHex(std::string((scan.bits + 3) / 4, digit), scan.bits));
  } else if (rec->bytes.size() != 1 || rec->bytes[0] < 2) {
    Answer("X", "record");
  } else {
    // The TDI text follows on its own, announced by its length in characters.
    scan.tdi_chars = rec->bytes[0];
    // Kept until the text is complete; the scan runs, and can count as a statement, only then.
    scan_ = scan;
    phase_ = Phase::kTdiText;
    Answer(std::string{kEsc, '.'}, "sdr");
  }
}

bool Device::RunTapRecord(uint8_t type, const std::string& data) {
  auto state_at = [&](size_t pos) -> std::optional<TapState> {
    // Gives nothing when fewer than two characters are left, so callers need not check the length
    // before asking.
    if (pos + 2 > data.size()) return std::nullopt;
    return TapStateFromCode(hex::HexValue(data[pos]) * 16 + hex::HexValue(data[pos + 1]));
  };
  switch (type) {
    case kRunTestType: {
      const auto state = state_at(8);
      // Eight digits of clock count, then two of state: "000003E8" and a state code run 1000
      // clocks.
      if (data.size() != 10 || !state) return false;
      const uint32_t tck = HexDigitsValue(std::string_view(data).substr(0, 8));
      if (!chain_.RunTest(*state, tck)) return false;
      Trace("RUNTEST " + std::string(TapStateName(*state)) + " " + std::to_string(tck));
      return true;
    }
    case kStateType: {
      if (data.size() % 2 != 0) return false;
      std::vector<TapState> path;
      for (size_t pos = 0; pos < data.size(); pos += 2) {
        const auto state = state_at(pos);
        if (!state) return false;
        path.push_back(*state);
      }
      // The whole path is read before the first move, so an invalid code leaves the chain where it
      // was.
      for (TapState s : path) {
        if (!chain_.MoveTo(s)) return false;
        Trace("STATE " + std::string(TapStateName(s)));
      }
      return true;
    }
    case kEndIrType:
    case kEndDrType: {
      const auto state = state_at(0);
      return data.size() == 2 && state && chain_.SetEndState(type == kEndIrType, *state);
    }
    default:
      return false;
  }
}

void Device::RunScan(const PendingScan& scan, const std::vector<bool>& tdi) {
  // Set before the scan, so a refused one also returns to waiting for records; only a capture
  // changes it again below.
  phase_ = Phase::kJtagPlay;
  const auto tdo = chain_.Scan(scan.ir, tdi, scan.start, scan.end);
  if (!tdo) {
    Answer("X", "scan");
    return;
  }
  Trace(std::string(scan.ir ? "IR " : "DR ") + std::to_string(scan.bits) + " " + OrDash(HexFromBits(tdi)) +
        " " + (scan.capture ? OrDash(HexFromBits(*tdo)) : "-") + " " +
        std::string(TapStateName(chain_.State())));
  if (!scan.capture) {
    ++statements_acked_;
    Answer(".", "scan");
    return;
  }
  ++tdo_captures_;
  std::vector<bool> sent = *tdo;
  // The trace above already holds the chain's own data; a planted fault inverts every bit of the
  // copy that is sent.
  if (faults_.WrongTdo(tdo_captures_)) sent.flip();
  // Captured data travels as the updater's reader writes expected TDO: whole bytes (a value of an
  // odd number of digits gets a leading "0"), least significant byte first.
  std::string msb_first = HexFromBits(sent);
  if (msb_first.size() % 2 != 0) msb_first.insert(0, 1, '0');
  // For 12 bits, "ABC" becomes "0ABC" and travels as "BC0A".
  const std::string digits = ReverseHexBytes(msb_first);
  tdo_reply_ = EncodeTdoReply(digits);
  ++counters_.tdo_replies;
  // The statement is not counted yet: Take does that when "." arrives.
  phase_ = Phase::kTdoWait;
  Answer(faults_.WrongTdoSum(tdo_captures_) ? EncodeTdoReply(digits, 1) : tdo_reply_, "tdo");
}

}  // namespace orbex::devsim
