#include "cli/CliSettings.h"

#include "models/RecentPackages.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

bool ChooseCliPackage(CliOptions& options) {
  // The command line reads the list the windows keep; it never writes it.
  const RecentPackages recent(RecentPackages::DefaultPath());
  const PackageChoice choice =
      ChoosePackage({options.base_dir, options.script, ExecutableDir(), recent.Folders()});
  options.base_dir = choice.folder;
  options.script = choice.script;
  return choice.source != PackageSource::kNone;
}

RunSettings MakeRunSettings(const CliOptions& options, const SavedConnection& saved) {
  LinkSettings link;  // each run brings its own; the saved port map is for all of them
  link.com_devices = saved.com_devices;
  // No one is there to press STOP: the device's silence ends the run.
  RunSettings settings =
      MakeRunSettings(options.base_dir, options.script.value_or(""), options.read_id, link,
                      {options.manual, !options.no_motherboard, !options.no_mcu, !options.no_prom1},
                      Attendance::kUnattended, static_cast<uint32_t>(options.timeout_seconds) * 1000);
  // The option can only add to the machine's policy.
  if (options.require_seal) settings.seal.required = true;
  return settings;
}

std::vector<CliLinkChoice> LinksToRun(const CliOptions& options, const SavedConnection& saved) {
  // Without a link option, the connection saved by the window; the command line never writes it.
  LinkSettings fallback;
  fallback.type = saved.type;
  fallback.serial_port = saved.com_port;
  fallback.remote_address = saved.remote_address;
  fallback.remote_port = saved.remote_port;
  fallback.local_port = saved.local_port;
  if (options.links.empty()) return {CliLinkChoice{fallback, false}};
  std::vector<CliLinkChoice> links = options.links;
  for (CliLinkChoice& choice : links) {
    LinkSettings& link = choice.link;
    if (link.type == ConnectionType::kSerial) {
      link.remote_address = fallback.remote_address;
      link.remote_port = fallback.remote_port;
    }
    if (!choice.local_port_given) link.local_port = fallback.local_port;
  }
  return links;
}

void SetMode(const CliOptions& options, RunHeader& header) {
  header.manual = options.manual;
  header.left_out.clear();
  if (options.no_motherboard) header.left_out.emplace_back("motherboard");
  if (options.no_mcu) header.left_out.emplace_back("mcu");
  if (options.no_prom1) header.left_out.emplace_back("prom1");
}

RunHeader MakeRunHeader(const CliOptions& options, const RunSettings& settings, const LinkSettings& link) {
  RunHeader header;
  header.version = CliVersionText();
  header.package = settings.base_folder;
  header.script = MainScriptPath(settings);
  header.action = settings.read_id ? "read_id" : "update";
  SetMode(options, header);
  LinkSettings described = link;
  if (described.com_devices.empty()) described.com_devices = settings.link.com_devices;
  header.link = LinkDescription(described);
  if (settings.package) header.seal = settings.package->seal;
  return header;
}

}  // namespace orbex
