// The run history's cost: what writing one record (begin and complete) adds, on the run's thread
// and until it is in the file, and how long listing one device's runs takes among 100,000.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSqlQuery>
#include <QVariant>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/HistoryStore.h"
#include "platform/SqlRunHistory.h"

namespace {

using orbex::RunRecord;
using orbex::SqlRunHistory;

constexpr int kRecords = 100000;
constexpr int kDevices = 10000;  // ten runs a device

std::string TempFile(const char* name) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("orbex-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

RunRecord Typical(int32_t device) {
  RunRecord r;
  orbex::StampProcess(r);
  r.started_ms = 1'700'000'000'000;
  r.front_end = "command line";
  r.link = "UDP 127.0.0.1:10500 from local port 0";
  r.package = "/srv/package";
  r.package_hash = std::string(64, 'a');
  r.package_hash_of = "files";
  r.script = "/srv/package/script.ini";
  r.mode = "Auto";
  r.device_id = device;
  r.versions_read = {{"T0", "0102"}, {"T8", "0100"}};
  for (int i = 0; i < 12; ++i) r.components.push_back({"MB", "psd_bank", "PSD_BANK0.HEX", 512, "done", ""});
  return r;
}

// Begin and complete, as a run calls them: what the run's own thread pays.
void BM_RecordOnRunThread(benchmark::State& state) {
  std::vector<std::string> warnings;
  const std::string path = TempFile("run-thread.sqlite");
  SqlRunHistory history(path, std::nullopt, warnings);
  RunRecord record = Typical(0x1234);
  for (auto _ : state) {
    record.run_id = history.Begin(record);
    record.result = "completed";
    history.Complete(record);
  }
  history.Flush();
}
BENCHMARK(BM_RecordOnRunThread)->Unit(benchmark::kMicrosecond);

// Begin and complete until both are committed to the file (two transactions).
void BM_RecordUntilInTheFile(benchmark::State& state) {
  std::vector<std::string> warnings;
  SqlRunHistory history(TempFile("committed.sqlite"), std::nullopt, warnings);
  RunRecord record = Typical(0x1234);
  for (auto _ : state) {
    record.run_id = history.Begin(record);
    record.result = "completed";
    history.Complete(record);
    history.Flush();
  }
}
BENCHMARK(BM_RecordUntilInTheFile)->Unit(benchmark::kMillisecond);

// 100,000 records of four components, each written as a run writes it (not synced: only the
// fill is quicker for it).
std::string FilledHistory() {
  const std::string path = TempFile("filled.sqlite");
  if (std::filesystem::exists(path)) return path;
  std::string error;
  std::unique_ptr<orbex::HistoryStore> store = orbex::HistoryStore::Open(orbex::SqliteFile(path), error);
  QSqlQuery(store->Database()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
  for (int i = 0; i < kRecords; ++i) {
    RunRecord r = Typical(1 + i % kDevices);
    r.components.resize(4);
    r.run_id = "run-" + std::to_string(i);
    r.started_ms += i * 60000LL;
    r.result = i % 20 == 0 ? "error" : "completed";
    if (!store->Save(r, error)) std::abort();
  }
  return path;
}

// --history --device ID: one device's runs, newest first, with their components.
void BM_ListOneDevice(benchmark::State& state) {
  std::vector<std::string> warnings;
  SqlRunHistory history(FilledHistory(), std::nullopt, warnings);
  int32_t device = 1;
  size_t found = 0;
  for (auto _ : state) {
    found += history.Find({device, {}, false, 0}).records.size();
    device = 1 + device * 7 % kDevices;
  }
  state.counters["records"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ListOneDevice)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(TempFile("x")).parent_path());
  return 0;
}
