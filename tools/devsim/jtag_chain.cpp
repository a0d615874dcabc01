/*
 * Simulates a chain of JTAG devices clock by clock. Clock is the one place where time passes: it
 * shifts a bit if the controller is in a shift state, then Enter performs the capture, update or
 * reset of the state reached. MoveTo, RunTest and Scan find their TMS levels with TmsPath or the
 * state table and drive them through Clock. All devices share one controller state and one bit
 * queue, shift_, whose front is the TDO end.
 */
#include "jtag_chain.h"

#include <array>
#include <charconv>

#include "hex/IntelHex.h"

namespace orbex::devsim {

namespace {

using enum TapState;

struct TapRow {
  TapState state;
  std::string_view name;
  TapState on_tms0;
  TapState on_tms1;
};

// The IEEE 1149.1 controller, one row per state, in the order of the record codes.
constexpr std::array<TapRow, 16> kTap = {{
    {kReset, "RESET", kIdle, kReset},
    {kIdle, "IDLE", kIdle, kDrSelect},
    {kDrSelect, "DRSELECT", kDrCapture, kIrSelect},
    {kDrCapture, "DRCAPTURE", kDrShift, kDrExit1},
    {kDrShift, "DRSHIFT", kDrShift, kDrExit1},
    {kDrExit1, "DREXIT1", kDrPause, kDrUpdate},
    {kDrPause, "DRPAUSE", kDrPause, kDrExit2},
    {kDrExit2, "DREXIT2", kDrShift, kDrUpdate},
    {kDrUpdate, "DRUPDATE", kIdle, kDrSelect},
    {kIrSelect, "IRSELECT", kIrCapture, kReset},
    {kIrCapture, "IRCAPTURE", kIrShift, kIrExit1},
    {kIrShift, "IRSHIFT", kIrShift, kIrExit1},
    {kIrExit1, "IREXIT1", kIrPause, kIrUpdate},
    {kIrPause, "IRPAUSE", kIrPause, kIrExit2},
    {kIrExit2, "IREXIT2", kIrShift, kIrUpdate},
    {kIrUpdate, "IRUPDATE", kIdle, kDrSelect},
}};

// Indexes by the enum's value, so the table rows must stay in the same order as the enum.
const TapRow& Row(TapState s) { return kTap[static_cast<size_t>(s)]; }

// Shifting a 32-bit value by 32 is undefined, hence the separate case; Ones(8) is 0xFF.
uint32_t Ones(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

std::optional<uint32_t> ParseHex32(std::string_view text) {
  // Eight digits at most, so the value can't overflow. A "0x" prefix is refused, because parsing
  // stops at the x.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view TapStateName(TapState state) { return Row(state).name; }

std::optional<TapState> TapStateFromCode(int code) {
  // Row does not check its index, so a bad code has to be stopped here.
  if (code < 0 || code >= static_cast<int>(kTap.size())) return std::nullopt;
  return static_cast<TapState>(code);
}

std::optional<TapState> TapStateFromName(std::string_view name) {
  for (const TapRow& row : kTap)
    if (row.name == name) return row.state;
  return std::nullopt;
}

bool IsStableState(TapState state) {
  // The shift states also hold while TMS is 0, but they don't count as stable because each clock
  // there moves data.
  return state == kReset || state == kIdle || state == kDrPause || state == kIrPause;
}

TapState NextTapState(TapState state, bool tms) { return tms ? Row(state).on_tms1 : Row(state).on_tms0; }

// Returns the shortest TMS sequence between two states, empty when they are equal. From kIdle to
// kDrShift it is 1, 0, 0.
std::vector<bool> TmsPath(TapState from, TapState to) {
  // Breadth-first over the 16 states; TMS 0 is tried first so equal paths are chosen the same way.
  std::array<int, 16> prev{};
  std::array<bool, 16> prev_tms{};
  prev.fill(-1);
  std::deque<TapState> queue{from};
  // -1 marks a state not reached yet. The start is its own parent, which keeps the search from
  // entering it again.
  prev[static_cast<size_t>(from)] = static_cast<int>(from);
  while (!queue.empty() && prev[static_cast<size_t>(to)] < 0) {
    const TapState s = queue.front();
    queue.pop_front();
    for (bool tms : {false, true}) {
      const TapState n = NextTapState(s, tms);
      if (prev[static_cast<size_t>(n)] >= 0) continue;
      prev[static_cast<size_t>(n)] = static_cast<int>(s);
      prev_tms[static_cast<size_t>(n)] = tms;
      queue.push_back(n);
    }
  }
  std::vector<bool> path;
  // Follows the parents back from the target, so each level goes in at the front.
  for (TapState s = to; s != from; s = static_cast<TapState>(prev[static_cast<size_t>(s)]))
    path.insert(path.begin(), prev_tms[static_cast<size_t>(s)]);
  return path;
}

std::optional<std::vector<JtagDeviceModel>> ParseChainText(std::string_view text, std::string& error) {
  std::vector<JtagDeviceModel> chain;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // An empty rest ends the loop, so a trailing comma is accepted, while an empty item between
    // two commas fails the colon check.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t c1 = item.find(':');
    const size_t c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
    if (c2 == std::string_view::npos) {
      error = "chain device '" + std::string(item) + "' is not IRLEN:OPCODE:IDCODE";
      return std::nullopt;
    }
    JtagDeviceModel dev;
    const std::string_view len_text = item.substr(0, c1);
    auto [end, ec] = std::from_chars(len_text.data(), len_text.data() + len_text.size(), dev.ir_length);
    const auto opcode = ParseHex32(item.substr(c1 + 1, c2 - c1 - 1));
    const auto idcode = ParseHex32(item.substr(c2 + 1));
    // Two bits is the shortest length that can hold the 01 pattern captured in kIrCapture; 32 is
    // the most a uint32_t instruction can hold.
    if (ec != std::errc() || end != len_text.data() + len_text.size() || dev.ir_length < 2 ||
        dev.ir_length > 32) {
      error = "chain device '" + std::string(item) + "': IR length must be 2 to 32";
      return std::nullopt;
    }
    if (!opcode || !idcode) {
      error = "chain device '" + std::string(item) + "': opcode and IDCODE must be hex numbers";
      return std::nullopt;
    }
    // Selected tests for IDCODE before BYPASS, so an all-ones opcode would make BYPASS
    // unreachable. With 8 bits, FE passes while FF and 100 are refused.
    if (*opcode > Ones(dev.ir_length) || *opcode == Ones(dev.ir_length)) {
      error = "chain device '" + std::string(item) +
              "': the IDCODE opcode must fit the IR and differ from BYPASS (all ones)";
      return std::nullopt;
    }
    dev.idcode_opcode = *opcode;
    dev.idcode = *idcode;
    chain.push_back(dev);
  }
  if (chain.empty()) {
    error = "the chain needs at least one device";
    return std::nullopt;
  }
  return chain;
}

// regs_ takes its size from devices_, so devices_ must be declared before it. Entering kReset
// selects IDCODE in each device before the first clock.
JtagChain::JtagChain(std::vector<JtagDeviceModel> devices)
    : devices_(std::move(devices)), regs_(devices_.size()) {
  Enter(kReset);
}

JtagChain::DataRegister JtagChain::Selected(size_t device) const {
  const uint32_t ir = regs_[device].ir;
  if (ir == devices_[device].idcode_opcode) return DataRegister::kIdcode;
  if (ir == Ones(devices_[device].ir_length)) return DataRegister::kBypass;
  return DataRegister::kUser;
}

// Does the work of arriving in a state. Capture fills shift_ device by device, low bit first, and
// update takes the bits out in the same order with the same lengths. Passing from capture to
// update without shifting therefore loads what was captured: an 8-bit instruction register ends up
// holding 1.
void JtagChain::Enter(TapState state) {
  state_ = state;
  switch (state) {
    case kReset:
      // Only the instructions are reset; the contents of the user registers stay.
      for (size_t d = 0; d < devices_.size(); ++d) regs_[d].ir = devices_[d].idcode_opcode;
      break;
    case kIrCapture:
      // Every instruction register captures binary ...01.
      shift_.clear();
      for (const JtagDeviceModel& dev : devices_)
        for (int b = 0; b < dev.ir_length; ++b) shift_.push_back(b == 0);
      break;
    case kIrUpdate:
      for (size_t d = 0; d < devices_.size(); ++d) {
        regs_[d].ir = PopBits(devices_[d].ir_length);
      }
      break;
    case kDrCapture:
      shift_.clear();
      for (size_t d = 0; d < devices_.size(); ++d) {
        switch (Selected(d)) {
          case DataRegister::kBypass:
            shift_.push_back(false);
            break;
          case DataRegister::kIdcode:
          case DataRegister::kUser: {
            const uint32_t v =
                Selected(d) == DataRegister::kIdcode ? devices_[d].idcode : regs_[d].data[regs_[d].ir];
            for (int b = 0; b < 32; ++b) shift_.push_back(((v >> b) & 1u) != 0);
            break;
          }
        }
      }
      break;
    case kDrUpdate:
      for (size_t d = 0; d < devices_.size(); ++d) {
        // Bits are popped for BYPASS and IDCODE too, although they are dropped, so that the next
        // device's value starts at the right bit.
        const uint32_t v = PopBits(Selected(d) == DataRegister::kBypass ? 1 : 32);
        if (Selected(d) == DataRegister::kUser) regs_[d].data[regs_[d].ir] = v;
      }
      break;
    default:
      break;
  }
}

uint32_t JtagChain::PopBits(int count) {
  uint32_t v = 0;
  for (int b = 0; b < count && !shift_.empty(); ++b) {
    if (shift_.front()) v |= 1u << b;
    shift_.pop_front();
  }
  return v;
}

// The state before the clock decides whether a bit moves. The clock that enters a shift state
// moves none, and the one that leaves it with TMS 1 still moves the last bit. One bit out and one
// in keep the queue's length constant.
bool JtagChain::Clock(bool tms, bool tdi) {
  bool tdo = false;
  if ((state_ == kDrShift || state_ == kIrShift) && !shift_.empty()) {
    tdo = shift_.front();
    shift_.pop_front();
    shift_.push_back(tdi);
  }
  Enter(NextTapState(state_, tms));
  return tdo;
}

// TDI is held at 0, so a walk that starts in a shift state pushes one 0 into the register as it
// leaves.
void JtagChain::Walk(const std::vector<bool>& tms) {
  for (bool t : tms) Clock(t, false);
}

bool JtagChain::SetEndState(bool ir, TapState state) {
  if (!IsStableState(state)) return false;
  (ir ? end_ir_ : end_dr_) = state;
  return true;
}

bool JtagChain::MoveTo(TapState target) {
  // Already being in a stable target costs no clock. An unstable target is accepted only when it
  // is one clock away: from kIdle, kDrSelect works, but kDrShift returns false and nothing moves.
  if (target == state_ && IsStableState(target)) return true;
  if (NextTapState(state_, false) == target) {
    Clock(false, false);
    return true;
  }
  if (NextTapState(state_, true) == target) {
    Clock(true, false);
    return true;
  }
  if (!IsStableState(target)) return false;
  Walk(TmsPath(state_, target));
  return true;
}

bool JtagChain::RunTest(TapState run_state, uint32_t /*tck*/) {
  // The clocks themselves change nothing in a stable state.
  if (!IsStableState(run_state)) return false;
  // The controller stays in run_state afterwards; the configured end states play no part here.
  Walk(TmsPath(state_, run_state));
  return true;
}

// A long scan can come in pieces: the first with start set and end clear, the last the other way
// round. A piece without start is refused unless the previous one left the controller shifting.
// Empty data returns at once without a clock, whatever the flags.
std::optional<std::vector<bool>> JtagChain::Scan(bool ir, const std::vector<bool>& tdi, bool start,
                                                 bool end) {
  const TapState shift = ir ? kIrShift : kDrShift;
  if (tdi.empty()) return std::vector<bool>();
  if (start) {
    // Heads for capture rather than straight for shift. From kDrPause the shortest way to kDrShift
    // is through kDrExit2, which would resume the old scan without an update or a fresh capture.
    Walk(TmsPath(state_, ir ? kIrCapture : kDrCapture));
    Clock(false, false);
  } else if (state_ != shift) {
    return std::nullopt;
  }
  std::vector<bool> tdo(tdi.size());
  // TMS rises together with the last bit, so that bit is shifted on the clock that moves to the
  // exit state.
  for (size_t i = 0; i < tdi.size(); ++i) tdo[i] = Clock(end && i + 1 == tdi.size(), tdi[i]);
  // An end state of kIdle passes through update, but a pause state does not, so there the shifted
  // value takes effect only when the controller later goes through update.
  if (end) Walk(TmsPath(state_, EndState(ir)));
  return tdo;
}

std::string JtagChain::ChainIdText() const {
  std::string out;
  for (const JtagDeviceModel& dev : devices_)
    for (int byte = 0; byte < 4; ++byte)
      out += hex::ByteToHex(static_cast<uint8_t>(dev.idcode >> (8 * byte)));
  return out;
}

}  // namespace orbex::devsim
