// The serial port component on a scripted device: the reader thread is real, the port events
// come from the test, and the test thread plays the main thread's event loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/SerialPort.h"

namespace orbex {
namespace {

// One scripted answer of WaitEvent. The defaults describe a plain receive event without bytes.
struct PortEvent {
  uint32_t events = kEventReceived;
  uint32_t modem_status = 0;
  std::string bytes;        // arrive in the receive queue with the event
  bool read_fails = false;  // from now on reading gives the hang-up answer
};

// Stands for unlimited room; Write compares with it and then does not count the room down.
constexpr size_t kAll = std::numeric_limits<size_t>::max();

// Stands in for the system's device. The test pushes events into script and the reader thread
// takes them out in WaitEvent, so the mutex guards script, queue, stopped and read_fails, while
// watching is atomic and is read without the lock.
class ScriptedSerialDevice : public SerialDevice {
 public:
  bool Open(const std::string& path, std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded before the outcome is known, so a refused opening leaves its path too.
    opened_paths.push_back(path);
    if (!open_error.empty()) {
      error = open_error;
      return false;
    }
    // A new opening starts with an empty queue and working reads, but script is kept: an event not
    // yet taken would go to the next opening.
    open = true;
    queue.clear();  // flushed, as the system's device does
    read_fails = false;
    return true;
  }
  void Close() override {
    open = false;
    // Counts calls, not changes of state, so a needless second close by the port would show.
    ++closes;
  }
  bool IsOpen() const override { return open; }
  void SetParams(uint32_t baud, uint8_t, Parity, StopBits) override { bauds.push_back(baud); }
  SerialWaitResult WaitEvent(int timeout_ms) override {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked before waiting, so an event pushed or a stop asked for earlier is
    // not missed. After a timeout neither holds and the default result goes back.
    changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return stopped || !script.empty(); });
    SerialWaitResult result;
    // A stop goes before waiting events and lasts until ClearStop.
    if (stopped) {
      result.kind = SerialWaitResult::kStopped;
    } else if (!script.empty()) {
      const PortEvent event = script.front();
      script.pop_front();
      // The bytes join the queue under the same lock that hands out the event, so the reader
      // cannot see the event without its bytes.
      queue += event.bytes;
      // Once set, this holds until the next successful Open.
      read_fails = read_fails || event.read_fails;
      result = {SerialWaitResult::kEvent, event.events, event.modem_status};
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
    // The answer is the number of bytes waiting in the queue, not a set of error flags.
    return static_cast<uint32_t>(queue.size());
  }
  void WatchWritable(bool watch) override { watching = watch; }
  std::optional<std::string> Read(uint32_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    // No value means a hang-up, even with bytes still queued; an empty string only means that
    // nothing is waiting.
    if (read_fails) return std::nullopt;
    std::string data = queue.substr(0, count);
    queue.erase(0, count);
    return data;
  }
  SerialWriteResult Write(std::string_view bytes) override {
    // A refused write takes no bytes and leaves the room as it was.
    if (!write_error.empty()) return {0, write_error};
    // A write may be partial: with room for 3, ABCDEF gives ABC and a count of 3, and the next
    // write takes 0.
    const size_t taken = std::min(room, bytes.size());
    written.append(bytes.substr(0, taken));
    if (room != kAll) room -= taken;
    return {taken, ""};
  }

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
  bool read_fails = false;
  std::atomic<bool> watching{false};
  // Main thread only.
  bool open = false;
  std::string open_error;
  std::vector<std::string> opened_paths;
  int closes = 0;
  std::vector<uint32_t> bauds;
  std::string written;
  size_t room = kAll;  // bytes the next writes take
  std::string write_error;
};

// The main thread's side of the hand-over: wake-ups are counted, and Serve runs the work.
class TestLoop {
 public:
  // The first `failures` wakers cannot be made.
  WakerFactory Factory(int failures = 0) {
    // The count of failures lives in the lambda and goes down from call to call, hence mutable:
    // with 1, the first call throws and the second makes a waker.
    return [this, failures](std::function<void()> serve) mutable -> std::unique_ptr<HandOverWaker> {
      if (failures > 0) {
        --failures;
        throw std::runtime_error("cannot create the wake-up pipe: Too many open files");
      }
      // Kept for Serve, which runs it on the test thread; a later waker replaces it.
      serveFn_ = std::move(serve);
      return std::make_unique<Waker>(*this);
    };
  }
  // Waits for the next wake-up (at most a few seconds, so that a fault fails instead of hanging).
  bool WaitWake() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Wake-ups are counted, so one that came before this wait still ends it, and each call uses up
    // one.
    const bool woken = changed_.wait_for(lock, std::chrono::seconds(5), [&] { return wakes_ > 0; });
    if (woken) --wakes_;
    return woken;
  }
  void Serve() {
    // A failed assertion leaves only Serve, not the test that called it; the work is then not run.
    ASSERT_TRUE(WaitWake());
    serveFn_();
  }

 private:
  // Only counts the wake-up and leaves the work to Serve. It refers to the loop, which must
  // therefore outlive it.
  struct Waker : HandOverWaker {
    explicit Waker(TestLoop& loop) : loop(loop) {}
    void Wake() override {
      std::lock_guard<std::mutex> lock(loop.mutex_);
      ++loop.wakes_;
      loop.changed_.notify_all();
    }
    TestLoop& loop;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  int wakes_ = 0;
  std::function<void()> serveFn_;
};

// Sets up a port named COM3 on a scripted device. Received bytes and failures go into one list, so
// their order is checked along with their content.
class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest()
      : device_(new ScriptedSerialDevice), port_(std::unique_ptr<SerialDevice>(device_), loop_.Factory()) {
    port_.SetPort("COM3");
    port_.on_receive = [this](const std::string& data) { received_.push_back(data); };
    port_.on_failure = [this](SerialFailure failure, const std::string& message) {
      // Any failure other than a hang-up is written as a write error here; a test that expects
      // another kind sets its own handler.
      received_.push_back(failure == SerialFailure::kHangUp ? "<hang-up>" : "<write error: " + message + ">");
    };
  }

  // Declared before the port, so it is destroyed after the port, whose waker refers to it.
  TestLoop loop_;
  // Must stay ahead of port_, which is initialised from this pointer.
  ScriptedSerialDevice* device_;  // owned by the port
  SerialPort port_;
  std::vector<std::string> received_;
};

TEST_F(SerialPortTest, OpensTheMappedDeviceOnceAndClosesOnce) {
  port_.SetDevicePaths({{"COM3", "/dev/ttyUSB1"}});
  port_.SetBaud(57600);
  port_.Open();
  // Opening an open port does nothing: the device sees one path and one rate.
  port_.Open();
  EXPECT_TRUE(port_.Opened());
  EXPECT_EQ(device_->opened_paths, std::vector<std::string>{"/dev/ttyUSB1"});
  EXPECT_EQ(device_->bauds, std::vector<uint32_t>{57600});
  port_.SetBaud(9600);  // applied at once while open
  EXPECT_EQ(device_->bauds.back(), 9600u);
  port_.Close();
  port_.Close();
  EXPECT_FALSE(port_.Opened());
  EXPECT_EQ(device_->closes, 1);
  // A write to a closed port is dropped and raises no error.
  port_.Write("lost");
  EXPECT_TRUE(device_->written.empty());
}

TEST_F(SerialPortTest, AnOpenFailureNamesThePortAndTheSystemsMessage) {
  device_->open_error = "No such file or directory";
  try {
    port_.Open();
    // FAIL returns from the test without throwing, so the catch below does not hide it.
    FAIL() << "no error";
  } catch (const SerialPortError& e) {
    EXPECT_STREQ(e.what(), "TCOMPORT : cannot open COM3\rNo such file or directory");
  }
  EXPECT_FALSE(port_.Opened());
  // Without a mapping the port number less one gives the device: COM3 is /dev/ttyS2.
  EXPECT_EQ(device_->opened_paths, std::vector<std::string>{"/dev/ttyS2"});
}

TEST_F(SerialPortTest, DeliversEachEventsBytes) {
  port_.Open();
  // Line ends do not split the text: both lines of one event arrive as one delivery. Serving
  // before the next push keeps the two events apart.
  device_->Push({kEventReceived, 0, "AB\r\nCD\r\n"});
  loop_.Serve();
  device_->Push({kEventReceived, 0, "E"});
  loop_.Serve();
  EXPECT_EQ(received_, (std::vector<std::string>{"AB\r\nCD\r\n", "E"}));
  port_.Close();
}

TEST_F(SerialPortTest, StatusEventsReportALineThatWentOff) {
  std::vector<std::string> log;
  // The argument is true when the line is off, the reverse of the modem status bit.
  port_.on_cts_changed = [&](bool status) { log.push_back(std::string("CTS ") + (status ? "off" : "on")); };
  port_.on_dsr_changed = [&](bool status) { log.push_back(std::string("DSR ") + (status ? "off" : "on")); };
  port_.on_rlsd_changed = [&](bool status) { log.push_back(std::string("RLSD ") + (status ? "off" : "on")); };
  port_.on_ring_changed = [&](bool status) { log.push_back(std::string("RING ") + (status ? "off" : "on")); };
  port_.on_error = [&](SerialPort*) { log.push_back("error"); };
  port_.Open();
  // One event sets off all five callbacks. Only DSR and RING have their status bits set, so they
  // report on, while CTS and RLSD report off.
  device_->Push(
      {kEventCts | kEventDsr | kEventRlsd | kEventRing | kEventError, kModemDsrOn | kModemRingOn, ""});
  loop_.Serve();
  EXPECT_EQ(log, (std::vector<std::string>{"CTS off", "DSR on", "RLSD off", "RING on", "error"}));
  port_.Close();
}

TEST_F(SerialPortTest, CloseFromInsideTheReceiveCallbackDoesNotWaitForItself) {
  port_.on_receive = [this](const std::string& data) {
    received_.push_back(data);
    // The link reopens the port at a new rate from its received-text event.
    port_.Close();
    port_.SetBaud(57600);
    port_.Open();
  };
  port_.Open();
  device_->Push({kEventReceived, 0, "UPD254\r\n"});
  loop_.Serve();
  EXPECT_TRUE(port_.Opened());
  EXPECT_EQ(device_->bauds.back(), 57600u);
  // These bytes come through the second opening, which shows that the reader and the hand-over
  // work again after the nested Close.
  device_->Push({kEventReceived, 0, "SYN"});
  loop_.Serve();
  EXPECT_EQ(received_, (std::vector<std::string>{"UPD254\r\n", "SYN"}));
  // Taken away first, so that the last Close cannot run the handler that reopens the port.
  port_.on_receive = nullptr;
  port_.Close();
}

TEST_F(SerialPortTest, CloseRunsAHandOverAlreadyPostedAndEndsClosed) {
  port_.on_receive = [this](const std::string& data) {
    received_.push_back(data);
    // The port still counts as open while Close delivers what was posted.
    EXPECT_TRUE(port_.Opened());
    // The port is closing already: asking to reopen it changes nothing.
    port_.Close();
    port_.Open();
  };
  port_.Open();
  device_->Push({kEventReceived, 0, "last"});
  // Takes the wake-up without running the work, so only Close can deliver the bytes.
  ASSERT_TRUE(loop_.WaitWake());  // posted, not yet served
  port_.Close();
  EXPECT_EQ(received_, std::vector<std::string>{"last"});
  EXPECT_FALSE(port_.Opened());
  // One close and one opened path show that the calls made inside the callback did not reach the
  // device.
  EXPECT_EQ(device_->closes, 1);
  EXPECT_EQ(device_->opened_paths.size(), 1u);
}

// One step of a write script.
struct WriteStep {
  enum Kind { kRoom, kRefuse, kWrite, kWritable, kReopen } kind;
  // Read for kRoom only; the other steps carry 0.
  size_t room;
  std::string text;
};
// The device takes this many bytes from now on.
WriteStep Room(size_t bytes) { return {WriteStep::kRoom, bytes, ""}; }
// The device refuses every write with this message from now on (none: it takes them again).
WriteStep Refuse(std::string message) { return {WriteStep::kRefuse, 0, std::move(message)}; }
// The owner writes.
WriteStep Write(std::string text) { return {WriteStep::kWrite, 0, std::move(text)}; }
// The reader reports the port writable.
WriteStep Writable() { return {WriteStep::kWritable, 0, ""}; }
// The owner closes and opens the port.
WriteStep Reopen() { return {WriteStep::kReopen, 0, ""}; }

struct WriteCase {
  std::string name;
  std::vector<WriteStep> steps;
  std::string sent;  // what the device took, in order
  bool watching;     // the reader still watches for room
  // In the form the fixture's failure handler writes.
  std::vector<std::string> failures;
};

TEST_F(SerialPortTest, WritesKeepWhatTheDeviceCannotTakeAndSendItInOrder) {
  // In the last case CD is dropped with the first report, and EF is refused without a second one.
  // GH goes out once the refusal is lifted, and after the reopening IJ brings a new report, so
  // ABGH is sent with two reports.
  const std::string io_error = "Input/output error";
  // In the third case AB goes at once and CD is kept. EF has to wait behind CD although the device
  // has room again, otherwise the bytes would not arrive as ABCDEFGH.
  const WriteCase cases[] = {
      {"the tail goes when the port has room",
       {Room(3), Write("ABCDEF"), Room(kAll), Writable()},
       "ABCDEF",
       false,
       {}},
      {"the tail waits while the port has no room",
       {Room(0), Write("ABC"), Writable(), Room(1), Writable()},
       "A",
       true,
       {}},
      {"later writes queue behind the tail",
       {Room(2), Write("ABCD"), Room(1), Write("EF"), Writable(), Room(kAll), Writable(), Write("GH")},
       "ABCDEFGH",
       false,
       {}},
      {"closing drops the tail",
       {Room(2), Write("ABCD"), Reopen(), Room(kAll), Writable(), Write("EF")},
       "ABEF",
       false,
       {}},
      {"a write error drops the tail and is reported once per opening",
       {Room(2), Write("ABCD"), Room(kAll), Refuse(io_error), Writable(), Write("EF"), Refuse(""),
        Write("GH"), Refuse(io_error), Reopen(), Write("IJ")},
       "ABGH",
       false,
       {"<write error: " + io_error + ">", "<write error: " + io_error + ">"}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one port and device, so what the case before left behind is cleared first.
    received_.clear();
    device_->written.clear();
    device_->room = kAll;
    device_->write_error.clear();
    port_.Open();
    for (const WriteStep& step : c.steps) {
      switch (step.kind) {
        case WriteStep::kRoom:
          device_->room = step.room;
          break;
        case WriteStep::kRefuse:
          // An empty text lifts the refusal, as the device refuses only while a message is set.
          device_->write_error = step.text;
          break;
        case WriteStep::kWrite:
          port_.Write(step.text);
          break;
        case WriteStep::kWritable:
          // Pushed whatever the room is, so a case can report the port writable while the device
          // still takes nothing.
          device_->Push({kEventWritable, 0, ""});
          loop_.Serve();
          break;
        case WriteStep::kReopen:
          port_.Close();
          port_.Open();
          break;
      }
    }
    EXPECT_EQ(device_->written, c.sent);
    // The watch lasts only as long as a tail is waiting: of these cases, only the one that leaves
    // BC unsent ends with it on.
    EXPECT_EQ(device_->watching.load(), c.watching);
    EXPECT_EQ(received_, c.failures);
    EXPECT_TRUE(port_.Opened());
    port_.Close();
  }
}

struct HangUpCase {
  std::string name;
  std::vector<PortEvent> events;
  std::vector<std::string> log;  // delivered bytes and failures
};

TEST_F(SerialPortTest, AHangUpIsReportedOnceAfterTheBytesBeforeIt) {
  // In the last case X is in the queue, but the refused read gives the hang-up in its place, and
  // the hang-up event that follows adds nothing.
  const HangUpCase cases[] = {
      {"bytes of the same event go first", {{kEventReceived | kEventHangUp, 0, "AB"}}, {"AB", "<hang-up>"}},
      {"once per opening",
       {{kEventReceived, 0, "AB"}, {kEventHangUp, 0, ""}, {kEventHangUp, 0, ""}},
       {"AB", "<hang-up>"}},
      {"a read the device refuses is a hang-up",
       {{kEventReceived, 0, "X", true}, {kEventHangUp, 0, ""}},
       {"<hang-up>"}},
  };
  for (const HangUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    received_.clear();
    // Opening makes reads work again and lets a hang-up be reported anew.
    port_.Open();
    for (const PortEvent& event : c.events) {
      device_->Push(event);
      // Waits for a wake-up after each event, so even a repeated hang-up that reports nothing must
      // be handed over.
      loop_.Serve();
    }
    EXPECT_EQ(received_, c.log);
    EXPECT_TRUE(port_.Opened());  // the owner decides
    port_.Close();
  }
}

// A callback that throws on the main thread is reported as the port's failure instead of
// reaching the event loop, and the reader goes on serving the port.
TEST_F(SerialPortTest, ACallbackThatThrowsIsReportedAsAFailure) {
  struct ThrowCase {
    std::string name;
    std::function<void()> thrower;
    std::string report;
  };
  // A thrown int has no message to pass on, so its report is a fixed text.
  const ThrowCase cases[] = {
      {"a standard exception", [] { throw std::runtime_error("no room for the answer"); },
       "<handler failed: no room for the answer>"},
      {"anything else", [] { throw 42; }, "<handler failed: unknown exception>"},
  };
  port_.on_failure = [this](SerialFailure failure, const std::string& message) {
    received_.push_back((failure == SerialFailure::kHandlerFailed ? "<handler failed: " : "<other: ") +
                        message + ">");
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    received_.clear();
    // Holds a reference to the current case, so it is set anew for each one, before the port
    // opens.
    port_.on_receive = [this, &c](const std::string& data) {
      received_.push_back(data);
      if (data == "boom") c.thrower();
    };
    port_.Open();
    device_->Push({kEventReceived, 0, "boom"});
    EXPECT_NO_THROW(loop_.Serve());
    device_->Push({kEventReceived, 0, "next"});
    loop_.Serve();
    // The bytes come before the report because the handler stores them before it throws.
    EXPECT_EQ(received_, (std::vector<std::string>{"boom", c.report, "next"}));
    EXPECT_TRUE(port_.Opened());
    port_.Close();
  }
}

// A failure handler that throws in turn is swallowed: nothing may reach the event loop.
TEST_F(SerialPortTest, AFailureReportThatThrowsGoesNoFurther) {
  int reports = 0;
  port_.on_failure = [&](SerialFailure, const std::string&) {
    ++reports;
    throw std::runtime_error("again");
  };
  port_.on_receive = [](const std::string&) { throw std::runtime_error("first"); };
  port_.Open();
  device_->Push({kEventReceived, 0, "x"});
  // Both handlers throw within this call, the failure handler while the first exception is being
  // reported.
  EXPECT_NO_THROW(loop_.Serve());
  // Exactly one: an exception from the failure handler is not reported in turn.
  EXPECT_EQ(reports, 1);
  port_.Close();
  EXPECT_FALSE(port_.Opened());
}

TEST(SerialPortWaker, AWakerThatCannotBeMadeFailsTheOpenUntilOneCanBe) {
  TestLoop loop;
  // The port takes ownership below; this pointer is only for looking at the device and feeding it.
  auto* device = new ScriptedSerialDevice;
  SerialPort port(std::unique_ptr<SerialDevice>(device), loop.Factory(1));
  port.SetPort("COM1");
  try {
    port.Open();
    FAIL() << "opened without a waker";
  } catch (const SerialPortError& e) {
    EXPECT_STREQ(e.what(),
                 "TCOMPORT : cannot open COM1\rcannot create the wake-up pipe: Too many open files");
  }
  EXPECT_FALSE(port.Opened());
  // The waker is made before the device is opened, so a failure there leaves the device untouched.
  EXPECT_TRUE(device->opened_paths.empty());

  std::vector<std::string> received;
  port.on_receive = [&](const std::string& data) { received.push_back(data); };
  // The same port tries again: the factory's one failure is used up, so this time a waker is made.
  port.Open();
  ASSERT_TRUE(port.Opened());
  device->Push({kEventReceived, 0, "DEV1"});
  loop.Serve();
  EXPECT_EQ(received, std::vector<std::string>{"DEV1"});
  port.Close();
}

TEST(SerialPortNames, ComNamesMapToDevicePaths) {
  // An empty path counts as no mapping, so COM5 falls back to /dev/ttyS4.
  const SerialDevicePaths paths{{"COM2", "/dev/ttyUSB0"}, {"COM5", ""}};
  // The number less one also holds for two digits, as COM10 gives /dev/ttyS9. Texts that are not
  // COM with a number from 1 up, such as COM0 or COMX, come back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyUSB0"}, {"COM9", "/dev/ttyS8"},
      {"COM5", "/dev/ttyS4"}, {"COM10", "/dev/ttyS9"},  {"/dev/ttyACM0", "/dev/ttyACM0"},
      {"COM0", "COM0"},       {"COMX", "COMX"},         {"ttyUSB3", "ttyUSB3"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(SerialDevicePath(name, paths), path) << name;
}

}  // namespace
}  // namespace orbex
