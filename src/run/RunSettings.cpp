/*
 * Fills in a run's settings and derives from them the main script's path. PackageSealText reads
 * the package with that same path, parts and seal policy, so what it shows follows the rules the
 * settings give a run.
 */
#include "run/RunSettings.h"

#include "run/BaseFolder.h"
#include "run/PackageCheck.h"
#include "run/RunTexts.h"

namespace orbex {

RunSettings MakeRunSettings(const std::string& package, const std::string& script, bool read_id,
                            const LinkSettings& link, const ManualChoice& parts, Attendance attendance,
                            uint32_t answer_limit_ms) {
  RunSettings settings;
  settings.base_folder = package;
  settings.script_file = read_id ? "" : script;
  settings.read_id = read_id;
  settings.link = link;
  // In Auto mode the settings keep their defaults, every part chosen, whatever the caller's other
  // flags say.
  if (parts.manual) {
    // Without the motherboard, its parts go too, as the component boxes follow it in the window.
    settings.parts = {true, parts.motherboard, parts.motherboard && parts.mcu,
                      parts.motherboard && parts.prom1};
  }
  settings.answer_limit_ms = answer_limit_ms;
  settings.silence_ends_run = attendance == Attendance::kUnattended;
  settings.seal = MachineSealPolicy();
  return settings;
}

std::string PackageSealText(const RunSettings& settings) {
  return ReadPackage(settings.base_folder, MainScriptPath(settings), settings.parts, settings.seal).seal.text;
}

std::string MainScriptPath(const RunSettings& settings) {
  const std::string base = WithTrailingSlash(settings.base_folder);
  if (settings.read_id) return base + std::string(kReadIdScriptName);
  // A script that was given is used as it stands, without the package folder in front.
  return settings.script_file.empty() ? base + std::string(kDefaultScriptName) : settings.script_file;
}

}  // namespace orbex
