// Throughput of the pieces every upload leans on: the verify sum of a HEX image, the SVF reader
// over a whole effect file, and record building.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engines/SvfReader.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace {

// A file that cannot be read gives an empty list instead of an error: the benchmark still runs,
// but an item rate of zero shows that its fixture was not found.
std::vector<std::string> Fixture(const char* name) {
  auto lines = hex::ReadTextLines(std::string(ORBEX_FIXTURES_DIR) + "/" + name);
  return lines ? *lines : std::vector<std::string>{};
}

void BM_HexRangeChecksum(benchmark::State& state) {
  const auto lines = Fixture("hex/openulink_ezusb_8051_firmware.hex");
  // DoNotOptimize keeps the otherwise unused sum alive, so the compiler cannot drop the call being
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(hex::HexRangeChecksum(lines, 0x0000, 0xFFFF));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_HexRangeChecksum);

void BM_SvfReaderWholeFile(benchmark::State& state) {
  const auto lines = Fixture("svf/hackrf_xc2c64a_default_ise14_7.subset.svf");
  // One scan serves every line and every iteration, so a pass starts with whatever state the
  // previous pass left behind.
  orbex::SvfScan scan;
  std::string record;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      record.clear();
      orbex::ParseSvfStatement(line, record, scan);
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_SvfReaderWholeFile);

void BM_BuildHexRecord(benchmark::State& state) {
  // Made once before the loop, so its allocation is not part of the measured time.
  const std::string data(64, 'A');
  for (auto _ : state) benchmark::DoNotOptimize(hex::BuildHexRecord(0x00, 0x4000, data));
}
BENCHMARK(BM_BuildHexRecord);

}  // namespace
