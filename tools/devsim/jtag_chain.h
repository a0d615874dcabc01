// The JTAG chain behind the device's JTAG port: an IEEE 1149.1 TAP controller driving a chain of
// devices, each with an instruction register, IDCODE, BYPASS and a 32-bit data register per other
// opcode that captures what was last shifted into it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbex::devsim {

// Numbered as the device's records number them (the record codes "00" to "0F").
enum class TapState : uint8_t {
  kReset = 0,
  kIdle,
  kDrSelect,
  kDrCapture,
  kDrShift,
  kDrExit1,
  kDrPause,
  kDrExit2,
  kDrUpdate,
  kIrSelect,
  kIrCapture,
  kIrShift,
  kIrExit1,
  kIrPause,
  kIrExit2,
  kIrUpdate,
};

// The state name as SVF spells it.
std::string_view TapStateName(TapState state);
std::optional<TapState> TapStateFromCode(int code);
std::optional<TapState> TapStateFromName(std::string_view name);
// The states a scan may end in and in which the TAP can wait: RESET, IDLE, DRPAUSE, IRPAUSE.
bool IsStableState(TapState state);
TapState NextTapState(TapState state, bool tms);
// The shortest TMS sequence from one state to another (empty when they are the same).
std::vector<bool> TmsPath(TapState from, TapState to);

struct JtagDeviceModel {
  int ir_length = 8;
  uint32_t idcode_opcode = 0x01;
  uint32_t idcode = 0;
};

// Parses "IRLEN:OPCODE:IDCODE[,...]" (opcode and IDCODE in hex); devices listed from TDO to TDI.
// On failure returns nothing and sets `error`.
std::optional<std::vector<JtagDeviceModel>> ParseChainText(std::string_view text, std::string& error);

class JtagChain {
 public:
  explicit JtagChain(std::vector<JtagDeviceModel> devices);

  TapState State() const { return state_; }
  // One TCK with the given TMS and TDI; returns TDO.
  bool Clock(bool tms, bool tdi);

  // The operations of the records. Each returns false when the device cannot carry it out (the
  // device then answers "X"); the TAP has not moved then.
  bool SetEndState(bool ir, TapState state);
  bool MoveTo(TapState target);  // one state of a STATE path: adjacent, or stable by the usual path
  bool RunTest(TapState run_state, uint32_t tck);
  // A scan of tdi.size() bits. `start`: enter the shift state through its capture state; without it
  // the TAP must already be shifting. `end`: leave the shift state for the end state afterwards.
  std::optional<std::vector<bool>> Scan(bool ir, const std::vector<bool>& tdi, bool start, bool end);

  TapState EndState(bool ir) const { return ir ? end_ir_ : end_dr_; }
  // The IDCODEs as the device reports them: every device's 32 bits, the device nearest TDO in the
  // lowest bits, as hex digit pairs least significant byte first.
  std::string ChainIdText() const;
  uint32_t Instruction(size_t device) const { return regs_[device].ir; }

 private:
  struct Registers {
    uint32_t ir = 0;
    std::map<uint32_t, uint32_t> data;  // opcode -> the register that opcode selects
  };
  enum class DataRegister { kIdcode, kBypass, kUser };

  DataRegister Selected(size_t device) const;
  void Enter(TapState state);
  void Walk(const std::vector<bool>& tms);
  uint32_t PopBits(int count);  // the next register's bits off the front of the shift path

  std::vector<JtagDeviceModel> devices_;
  std::vector<Registers> regs_;
  TapState state_ = TapState::kReset;
  TapState end_ir_ = TapState::kIdle;
  TapState end_dr_ = TapState::kIdle;
  std::deque<bool> shift_;  // front: the bit next out on TDO
};

}  // namespace orbex::devsim
