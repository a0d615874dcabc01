// A station run: several simulated devices updated at once from one command line.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <sstream>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Three devices over a pty, TCP and UDP; the TCP one refuses its first bank's erase. The other two
// complete, the station ends with status 1, and its table and rerun command name the failure.
TEST(CliStation, ThreeDevicesAtOnceOneFailing) {
  TempDir dir;
  TempDir pty_dir;
  TempDir tcp_dir;
  TempDir udp_dir;
  Simulator pty(Transport::kPty, {}, pty_dir);
  Simulator tcp(Transport::kTcp, {"--refuse", "erase@P0"}, tcp_dir);
  Simulator udp(Transport::kUdp, {}, udp_dir);
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--timeout", "10", "--json", "--port", pty.Address(),
                             "--tcp", tcp.Address(), "--udp", udp.Address() + "/0"},
                            dir);
  ASSERT_TRUE(pty.Stop() && tcp.Stop() && udp.Stop());
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 1);

  // Every event names its device; the last one is the station's.
  std::istringstream lines(run.out);
  std::string line;
  QJsonObject station;
  while (std::getline(lines, line)) {
    const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (event.value("event").toString() == "station") {
      station = event;
      continue;
    }
    EXPECT_TRUE(event.contains("link")) << line;
  }
  ASSERT_FALSE(station.isEmpty());
  EXPECT_EQ(station.value("exit").toInt(), 1);
  const QJsonArray runs = station.value("runs").toArray();
  ASSERT_EQ(runs.size(), 3);
  EXPECT_EQ(runs[0].toObject().value("result").toString(), "completed");
  EXPECT_EQ(runs[1].toObject().value("result").toString(), "error");
  EXPECT_EQ(runs[1].toObject().value("error").toString(), "Error while erasing !!!");
  EXPECT_EQ(runs[2].toObject().value("result").toString(), "completed");
  const std::string rerun = station.value("rerun").toString().toStdString();
  EXPECT_TRUE(Contains(rerun, "'--tcp=" + tcp.Address() + "'")) << rerun;
  EXPECT_FALSE(Contains(rerun, "--port")) << rerun;

  // Each device holds what its own run gave it.
  EXPECT_EQ(HexImage(pty.StateDir() + "/psd0.hex"), HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
  EXPECT_EQ(HexImage(udp.StateDir() + "/psd0.hex"), HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
  EXPECT_FALSE(HexImage(tcp.StateDir() + "/psd0.hex").has_value());
}

// A device that sends garbage from the moment its link is up ends its own run at the time-out;
// the good device beside it completes and the station ends.
TEST(CliStation, AFloodingDeviceBesideAGoodOne) {
  TempDir dir;
  TempDir good_dir;
  TempDir flood_dir;
  Simulator good(Transport::kTcp, {}, good_dir);
  Simulator flood(Transport::kTcp, {"--flood-from-connect", "0"}, flood_dir);
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--timeout", "3", "--json", "--tcp", good.Address(),
                             "--tcp", flood.Address()},
                            dir);
  ASSERT_TRUE(good.Stop() && flood.Stop());
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 3);
  QJsonObject station;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (event.value("event").toString() == "station") station = event;
  }
  ASSERT_FALSE(station.isEmpty());
  const QJsonArray runs = station.value("runs").toArray();
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(runs[0].toObject().value("result").toString(), "completed");
  EXPECT_EQ(runs[1].toObject().value("result").toString(), "no answer");
  EXPECT_EQ(runs[1].toObject().value("error").toString(), "No answer from the device");
  EXPECT_EQ(HexImage(good.StateDir() + "/psd0.hex"), HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
}

}  // namespace
}  // namespace orbex::e2e
