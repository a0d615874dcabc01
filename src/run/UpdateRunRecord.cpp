// The run's record in the history: what every front end's runs leave, built here once from what
// the run knows, so that no front end derives it again.
#include <sodium.h>

#include <array>

#include "run/BaseFolder.h"
#include "run/RunNames.h"
#include "run/UpdateRun.h"

namespace orbex {

namespace {

std::string ModeText(const RunSettings& settings) {
  if (settings.read_id) return "Read Id";
  return settings.parts.manual ? "Manual" : "Auto";
}

// The parts a Manual run keeps, as the command line names them.
std::string ManualParts(const ManualChoice& parts) {
  if (!parts.manual) return "";
  std::string text;
  for (const auto& [kept, name] : {std::pair{parts.motherboard, "motherboard"}, std::pair{parts.mcu, "mcu"},
                                   std::pair{parts.prom1, "prom1"}})
    if (kept) text += (text.empty() ? "" : " ") + std::string(name);
  return text;
}

void HashUpdate(crypto_hash_sha256_state& state, std::string_view bytes) {
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The SHA-256 over every file the run read: each file's path in the package, its size and its
// bytes, in the snapshot's own order, so that the same files give the same sum wherever the
// package is kept.
std::string FilesSha256(const PackageFiles& files, const std::string& base_folder) {
  const std::string base = WithTrailingSlash(base_folder);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  files.ForEach([&state, &base](const std::string& path, const PackageFile& file) {
    HashUpdate(state, path.starts_with(base) ? std::string_view(path).substr(base.size()) : path);
    HashUpdate(state, std::string_view("\0", 1));
    HashUpdate(state, std::to_string(file.bytes.size()) + '\n');
    HashUpdate(state, file.bytes);
  });
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> text{};
  sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
  return text.data();
}

}  // namespace

void UpdateRun::BeginRecord() {
  record_ = {};
  record_open_ = false;
  version_written_.clear();
  RunHistory* history = settings_.history;
  if (!history) return;
  StampProcess(record_);
  record_.started_ms = history->NowUtcMs();
  record_.front_end = settings_.front_end;
  record_.link = LinkDescription(settings_.link);
  record_.package = settings_.base_folder;
  record_.script = script_file_;
  record_.mode = ModeText(settings_);
  record_.manual_parts = ManualParts(settings_.parts);
  record_.run_id = history->Begin(record_);
  record_open_ = true;
}

void UpdateRun::RecordPackage(const PackageReport& report) {
  if (!record_open_) return;
  record_.seal_state = SealStateName(report.seal.state);
  if (!report.seal.manifest_sha256.empty()) {
    record_.package_hash = report.seal.manifest_sha256;
    record_.package_hash_of = "manifest";
  } else if (report.package) {
    record_.package_hash = FilesSha256(*report.package, settings_.base_folder);
    record_.package_hash_of = "files";
  }
}

void UpdateRun::RecordComponent(const ComponentReport& report) {
  if (report.phase == ComponentPhase::kStarted) version_written_.clear();
  if (!record_open_ || report.phase != ComponentPhase::kEnded) return;
  record_.components.push_back({report.card, std::string(ComponentKindName(report.kind)), report.file,
                                report.bytes_total, std::string(ComponentResultName(report.result)),
                                report.kind == ComponentKind::kVersionWrite ? version_written_ : ""});
  version_written_.clear();
}

void UpdateRun::CompleteRecord(const RunOutcome& outcome) {
  if (!record_open_) return;
  record_open_ = false;
  record_.ended_ms = settings_.history->NowUtcMs();
  record_.device_id = outcome.identity.device_id != 0 ? outcome.identity.device_id : outcome.device_id;
  record_.boot_checksum = outcome.identity.boot_checksum;
  record_.versions_read = outcome.identity.versions;
  record_.partly_programmed = outcome.partly_programmed;
  record_.result = RunEndName(outcome.end);
  record_.code = RunErrorCodeName(outcome.error.code);
  record_.text = outcome.error.text;
  settings_.history->Complete(record_);
}

}  // namespace orbex
