// A TCP device that refuses the connection: the run keeps trying while the device may be starting,
// and at its limit names the refusal, not a silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/RunOnItsOwn.h"

namespace orbex {
namespace {

using test::RunOnItsOwn;

TEST(LinkFailure, ARefusedConnectionEndsWithItsCause) {
  struct Case {
    std::string name;
    bool accepted_later;  // the device starts listening, then says nothing
    RunErrorCode code;
    std::string text;
  };
  const Case cases[] = {
      {"refused until the limit", false, RunErrorCode::kConnectionRefused,
       "Connection refused by 10.0.0.5:10500: is the device on and listening?"},
      {"accepted, then silent", true, RunErrorCode::kNoAnswer, "No answer from the device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnItsOwn r;
    RunSettings settings;
    settings.base_folder = test::kPackage;
    settings.link.type = ConnectionType::kTcp;
    settings.link.remote_address = "10.0.0.5";
    settings.link.remote_port = 10500;
    settings.answer_limit_ms = 5000;
    r.run.Tick();
    ASSERT_TRUE(r.run.Start(settings));
    r.run.Tick();  // the link opens and tries to connect
    ASSERT_NE(r.transports.tcp, nullptr);
    uint32_t refusals = 0;
    r.RunFor(1000, [&] {
      FakeTcpSocket& tcp = *r.transports.tcp;
      if (tcp.connecting && !tcp.connected) {
        if (c.accepted_later && refusals == 3) {
          tcp.Accept();
        } else {
          ++refusals;
          tcp.Fail(TcpFailure::kRefused);
        }
      }
      return false;
    });
    ASSERT_TRUE(r.observer.outcome);
    EXPECT_EQ(r.observer.outcome->error.code, c.code);
    EXPECT_EQ(r.observer.outcome->error.text, c.text);
    EXPECT_GE(refusals, 3u);  // tried again and again
    EXPECT_EQ(
        r.observer.warnings,
        std::vector<std::string>{"Connection refused by 10.0.0.5:10500: is the device on and listening?"});
  }
}

// A silent device: the run counts the silence from 3 s, warns once at 10 s as the window does, and
// ends at its limit.
TEST(LinkFailure, ASilentDeviceIsCountedAndWarnedOfBeforeTheEnd) {
  RunOnItsOwn r;
  r.device.silent = true;
  RunSettings settings;
  settings.base_folder = test::kPackage;
  settings.link.serial_port = "COM1";
  settings.answer_limit_ms = 30000;
  const RunOutcome& outcome = r.RunToEnd(settings);
  EXPECT_EQ(outcome.error.code, RunErrorCode::kNoAnswer);
  EXPECT_EQ(r.observer.silence_warnings, std::vector<std::string>{"No answer from the device for 10 s"});
  EXPECT_TRUE(r.observer.warnings.empty());
  std::vector<uint32_t> seconds;
  for (uint32_t s = 3; s < 30; ++s) seconds.push_back(s);
  EXPECT_EQ(r.observer.silences, seconds);
}

}  // namespace
}  // namespace orbex
