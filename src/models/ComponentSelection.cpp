#include "models/ComponentSelection.h"

#include <vector>

#include "hex/IntelHex.h"
#include "run/RunTexts.h"
#include "run/ScriptLines.h"

namespace orbex {

void ComponentSelection::OnMotherboardToggled() {
  const bool on = motherboard.Checked();
  // Enabled before checking, so a view never shows a checked box greyed for a moment.
  if (on) {
    mcu.SetEnabled(true);
    prom1.SetEnabled(true);
  }
  mcu.SetChecked(on);
  prom1.SetChecked(on);
  if (!on) {
    mcu.SetEnabled(false);
    prom1.SetEnabled(false);
  }
}

void ComponentSelection::OnOkClicked() {
  if (on_close) on_close();
}

}  // namespace orbex

namespace orbex {

namespace {

// One probe line of each instruction a filter may turn into a comment: the card lines of a main
// script, and each component's programming and version lines of a card script.
std::vector<std::string> ProbeLines(bool main_script) {
  if (main_script) return {std::string(kKeyMotherboardCard), "C0", "C1"};
  std::vector<std::string> lines;
  for (const std::string_view key : {kKeyProgram, kKeyVersion})
    for (int32_t component = 0; component < 16; ++component)
      lines.push_back(std::string(key) + hex::HexDigit(component));
  return lines;
}

// The probe lines the filter drops, with runs of one key's components joined: "P0-P7, V0-V7".
std::string DroppedLines(bool main_script, const ManualChoice& choice) {
  const std::vector<std::string> probe = ProbeLines(main_script);
  std::vector<std::string> kept = probe;
  if (main_script)
    FilterMainScript(kept, choice);
  else
    FilterMotherboardScript(kept, choice);
  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < probe.size(); ++i) {
    const bool dropped = kept[i] != probe[i];
    const bool joins = dropped && i > 0 && kept[i - 1] != probe[i - 1] && probe[i][0] == probe[i - 1][0];
    if (dropped && !joins) runs.emplace_back();
    if (dropped) runs.back().push_back(probe[i]);
  }
  std::string text;
  for (const std::vector<std::string>& run : runs)
    text += (text.empty() ? "" : ", ") + run.front() + (run.size() > 1 ? "-" + run.back() : "");
  return text;
}

}  // namespace

ChoiceCover MotherboardCover() {
  ManualChoice off;
  off.manual = true;
  off.motherboard = false;
  const std::string lines = DroppedLines(true, off);
  return {lines, "The " + lines +
                     " lines of the main script, which run the motherboard's card script "
                     "(MB/script.ini). Unchecked, they are left out."};
}

ChoiceCover McuCover() {
  ManualChoice off;
  off.manual = true;
  off.mcu = false;
  const std::string lines = DroppedLines(false, off);
  return {lines, "The " + lines +
                     " lines of MB/script.ini: the MCU's components 0 to 7, programmed and "
                     "given their versions. Unchecked, they are left out."};
}

ChoiceCover Prom1Cover() {
  ManualChoice off;
  off.manual = true;
  off.prom1 = false;
  const std::string lines = DroppedLines(false, off);
  return {lines, "The " + lines +
                     " lines of MB/script.ini: PROM 1, component 8, programmed and given its "
                     "version. Unchecked, they are left out."};
}

}  // namespace orbex
