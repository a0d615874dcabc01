// The serial port component on a scripted device: the reader thread is real, the port events
// come from the test, and the test thread plays the main thread's event loop.
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orbex {
namespace {

struct PortEvent {
  uint32_t events = kEventReceived;
  uint32_t modemStatus = 0;
  std::string bytes;  // arrive in the receive queue with the event
};

class ScriptedSerialDevice : public SerialDevice {
 public:
  bool Open(const std::string& path, std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex);
    openedPaths.push_back(path);
    if (!openError.empty()) {
      error = openError;
      return false;
    }
    open = true;
    return true;
  }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  void SetParams(uint32_t baud, uint8_t, Parity, StopBits) override { bauds.push_back(baud); }
  void SetQueueSizes(uint32_t, uint32_t) override {}
  SerialWaitResult WaitEvent(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return stopped || !script.empty(); });
    SerialWaitResult result;
    if (stopped) {
      result.kind = SerialWaitResult::kStopped;
    } else if (!script.empty()) {
      const PortEvent event = script.front();
      script.pop_front();
      queue += event.bytes;
      result = {SerialWaitResult::kEvent, event.events, event.modemStatus};
    }
    return result;
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    changed.notify_all();
  }
  void ClearStop() override {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = false;
  }
  uint32_t ClearErrors() override {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<uint32_t>(queue.size());
  }
  std::string Read(uint32_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::string data = queue.substr(0, count);
    queue.erase(0, count);
    return data;
  }
  void Write(std::string_view bytes) override { written.append(bytes); }

  void Push(PortEvent event) {
    std::lock_guard<std::mutex> lock(mutex);
    script.push_back(std::move(event));
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<PortEvent> script;
  std::string queue;
  bool stopped = false;
  // Main thread only.
  bool open = false;
  std::string openError;
  std::vector<std::string> openedPaths;
  std::vector<uint32_t> bauds;
  std::string written;
};

// The main thread's side of the hand-over: wake-ups are counted, and Serve runs the work.
class TestLoop {
 public:
  WakerFactory Factory() {
    return [this](std::function<void()> serve) -> std::unique_ptr<HandOverWaker> {
      serveFn = std::move(serve);
      return std::make_unique<Waker>(*this);
    };
  }
  // Waits for the next wake-up (at most a few seconds, so that a fault fails instead of hanging).
  bool WaitWake() {
    std::unique_lock<std::mutex> lock(mutex);
    const bool woken = changed.wait_for(lock, std::chrono::seconds(5), [&] { return wakes > 0; });
    if (woken) --wakes;
    return woken;
  }
  void Serve() {
    ASSERT_TRUE(WaitWake());
    serveFn();
  }

 private:
  struct Waker : HandOverWaker {
    explicit Waker(TestLoop& loop) : loop(loop) {}
    void Wake() override {
      std::lock_guard<std::mutex> lock(loop.mutex);
      ++loop.wakes;
      loop.changed.notify_all();
    }
    TestLoop& loop;
  };
  std::mutex mutex;
  std::condition_variable changed;
  int wakes = 0;
  std::function<void()> serveFn;
};

class ComPortTest : public ::testing::Test {
 protected:
  ComPortTest()
      : device(new ScriptedSerialDevice), port(std::unique_ptr<SerialDevice>(device), loop.Factory()) {
    port.SetPort("COM3");
    port.OnReceive = [this](const std::string& data) { received.push_back(data); };
  }

  TestLoop loop;
  ScriptedSerialDevice* device;  // owned by the port
  SerialPort port;
  std::vector<std::string> received;
};

TEST_F(ComPortTest, OpensTheMappedDeviceOnceAndClosesOnce) {
  port.SetDevicePaths({{"COM3", "/dev/ttyUSB1"}});
  int opens = 0;
  int closes = 0;
  port.OnPortOpen = [&](SerialPort* sender) {
    EXPECT_EQ(sender, &port);
    ++opens;
  };
  port.OnPortClose = [&](SerialPort*) { ++closes; };
  port.SetBaud(57600);
  port.Open();
  port.Open();
  EXPECT_TRUE(port.Opened());
  EXPECT_EQ(device->openedPaths, std::vector<std::string>{"/dev/ttyUSB1"});
  EXPECT_EQ(device->bauds, std::vector<uint32_t>{57600});
  port.SetBaud(9600);  // applied at once while open
  EXPECT_EQ(device->bauds.back(), 9600u);
  port.Close();
  port.Close();
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(closes, 1);
  port.Write("lost");
  EXPECT_TRUE(device->written.empty());
}

TEST_F(ComPortTest, AnOpenFailureNamesThePortAndTheSystemsMessage) {
  device->openError = "No such file or directory";
  try {
    port.Open();
    FAIL() << "no error";
  } catch (const SerialPortError& e) {
    EXPECT_STREQ(e.what(), "TCOMPORT : cannot open COM3\rNo such file or directory");
  }
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(device->openedPaths, std::vector<std::string>{"/dev/ttyS2"});
}

TEST_F(ComPortTest, RawModeDeliversEachEventsBytes) {
  port.SetReceiveMode(ReceiveMode::kRaw);
  port.Open();
  device->Push({kEventReceived, 0, "AB\r\nCD\r\n"});
  loop.Serve();
  device->Push({kEventReceived, 0, "E"});
  loop.Serve();
  EXPECT_EQ(received, (std::vector<std::string>{"AB\r\nCD\r\n", "E"}));
  port.Close();
}

TEST_F(ComPortTest, TerminatorModeDeliversOneMessagePerEventWithItsTerminator) {
  port.Open();
  device->Push({kEventReceived, 0, "AB\r\nCD\r\nE"});
  loop.Serve();
  EXPECT_EQ(received, std::vector<std::string>{"AB\r\n"});
  device->Push({kEventCts, 0, ""});  // brings no bytes: the waiting message stays
  loop.Serve();
  EXPECT_EQ(received.size(), 1u);
  device->Push({kEventReceived, 0, "F"});
  loop.Serve();
  EXPECT_EQ(received, (std::vector<std::string>{"AB\r\n", "CD\r\n"}));
  port.Close();
}

TEST_F(ComPortTest, StatusEventsReportALineThatWentOff) {
  std::vector<std::string> log;
  port.OnCtsChanged = [&](bool status) { log.push_back(std::string("CTS ") + (status ? "off" : "on")); };
  port.OnDsrChanged = [&](bool status) { log.push_back(std::string("DSR ") + (status ? "off" : "on")); };
  port.OnRlsdChanged = [&](bool status) { log.push_back(std::string("RLSD ") + (status ? "off" : "on")); };
  port.OnRingChanged = [&](bool status) { log.push_back(std::string("RING ") + (status ? "off" : "on")); };
  port.OnError = [&](SerialPort*) { log.push_back("error"); };
  port.Open();
  device->Push({kEventCts | kEventDsr | kEventRlsd | kEventRing | kEventError, kModemDsrOn | kModemRingOn, ""});
  loop.Serve();
  EXPECT_EQ(log, (std::vector<std::string>{"CTS off", "DSR on", "RLSD off", "RING on", "error"}));
  port.Close();
}

TEST_F(ComPortTest, CloseFromInsideTheReceiveCallbackDoesNotWaitForItself) {
  port.SetReceiveMode(ReceiveMode::kRaw);
  port.OnReceive = [this](const std::string& data) {
    received.push_back(data);
    // The link reopens the port at a new rate from its received-text event.
    port.Close();
    port.SetBaud(57600);
    port.Open();
  };
  port.Open();
  device->Push({kEventReceived, 0, "UPD254\r\n"});
  loop.Serve();
  EXPECT_TRUE(port.Opened());
  EXPECT_EQ(device->bauds.back(), 57600u);
  device->Push({kEventReceived, 0, "SYN"});
  loop.Serve();
  EXPECT_EQ(received, (std::vector<std::string>{"UPD254\r\n", "SYN"}));
  port.OnReceive = nullptr;
  port.Close();
}

TEST_F(ComPortTest, CloseRunsAHandOverAlreadyPostedAndEndsClosed) {
  port.SetReceiveMode(ReceiveMode::kRaw);
  int closes = 0;
  port.OnPortClose = [&](SerialPort*) { ++closes; };
  port.OnReceive = [this](const std::string& data) {
    received.push_back(data);
    EXPECT_TRUE(port.Opened());
    // The port is closing already: asking to reopen it changes nothing.
    port.Close();
    port.Open();
  };
  port.Open();
  device->Push({kEventReceived, 0, "last"});
  ASSERT_TRUE(loop.WaitWake());  // posted, not yet served
  port.Close();
  EXPECT_EQ(received, std::vector<std::string>{"last"});
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(device->openedPaths.size(), 1u);
}

struct TerminatorCase {
  std::string text;
  std::string bytes;  // the terminator afterwards
  std::string error;  // the message raised, if any
};

TEST_F(ComPortTest, TerminatorNotation) {
  const std::string illegal =
      "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
  const TerminatorCase cases[] = {
      {"#13#10", "\r\n", ""},
      {"#13", "\r", ""},
      {"#13#10#", "\r\n", ""},
      {"#$0D#$0A", "\r\n", ""},
      {"#300", ",", ""},
      {"13#10", std::string("\x03\n"), ""},
      {"#0", std::string(1, '\0'), ""},
      {"#13#x", "\r\n", illegal},
      {"#13##10", "\r\n", illegal},
      {"#", "", "Terminator string cannot be empty!"},
      {"", "", "Terminator string cannot be empty!"},
  };
  for (const TerminatorCase& c : cases) {
    port.SetTerminator("#65");
    std::string error;
    try {
      port.SetTerminator(c.text);
    } catch (const SerialPortError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.text;
    std::string expected;
    for (const char byte : c.bytes) expected += "#" + std::to_string(static_cast<unsigned char>(byte));
    EXPECT_EQ(port.Terminator(), expected) << c.text;
  }
  port.SetTerminator("#3#10");
  EXPECT_EQ(port.Terminator(), "#3#10");
}

TEST(SerialDevicePathTest, ComNamesMapToDevicePaths) {
  const SerialDevicePaths paths{{"COM2", "/dev/ttyUSB0"}, {"COM5", ""}};
  const std::pair<std::string, std::string> cases[] = {
      {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyUSB0"}, {"COM9", "/dev/ttyS8"},
      {"COM5", "/dev/ttyS4"}, {"COM10", "/dev/ttyS9"},  {"/dev/ttyACM0", "/dev/ttyACM0"},
      {"COM0", "COM0"},       {"COMX", "COMX"},         {"ttyUSB3", "ttyUSB3"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(SerialDevicePath(name, paths), path) << name;
}

}  // namespace
}  // namespace orbex
