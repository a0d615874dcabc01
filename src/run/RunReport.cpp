/*
 * Works out what a run's outcome tells the user. RunHints picks the hints by the error code, and
 * for a link that did not open by the connection type too; each hint has one shared text and two
 * endings, of which HintText appends the front end's. ErrorBoxText and ErrorBoxDetails make the
 * two parts of the error box, and ErrorBoxWithDetails joins them. Nothing is kept between calls,
 * but the hints for a serial port list the serial devices anew each time.
 */
#include "run/RunReport.h"

#include "link/SerialPort.h"
#include "link/SerialPorts.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr std::string_view kNoAnswerHint =
    "The device stopped answering: check the cable, the power and the port, then run the update again.";
constexpr std::string_view kLinkLostHint =
    "The link to the device went away: check the cable and the device's power (an adapter that was "
    "pulled out must be plugged in again), then run the update again.";

// The endings carry their own leading comma or space, because HintText joins them to the text with
// nothing between.
RunHint SerialRemedyHint(const SerialHint& hint) {
  switch (hint.remedy) {
    // The ending goes on with the sentence here, so the hint's text must come without a full stop;
    // for kChoose the ending is a sentence of its own.
    case SerialRemedy::kMapOrChoose:
      return {hint.text, ", or give --port PATH.",
              ", or choose the device with Port > Other serial device..."};
    case SerialRemedy::kChoose:
      return {hint.text, " Choose one with --port.", " Choose one with Port > Other serial device..."};
    case SerialRemedy::kNone:
      break;
  }
  return {hint.text, "", ""};
}

std::vector<RunHint> LinkOpenHints(const RunOutcome& outcome) {
  const LinkSettings& link = outcome.link;
  const std::string& why = outcome.error.link_error;
  switch (link.type) {
    case ConnectionType::kSerial: {
      std::vector<RunHint> hints;
      const std::string path = SerialDevicePath(link.serial_port, link.com_devices);
      for (const SerialHint& hint :
           SerialOpenHints(link.serial_port, path, why, ListSerialDevices(link.com_devices)))
        hints.push_back(SerialRemedyHint(hint));
      return hints;
    }
    case ConnectionType::kUdp:
      return {{"The local UDP port " + std::to_string(link.local_port) + " cannot be bound (" + why +
                   "): another updater may be using it.",
               " Choose another with --local-port.", " Choose another in Port > LAN/Setup."}};
    case ConnectionType::kTcp:
    case ConnectionType::kNone:
      break;
  }
  // No remedy is known for these types, so both endings stay empty and the system's own message is
  // all the user gets.
  return {{"The system said: " + why, "", ""}};
}

// The datagrams came, from the device's address but another port: the remote port is wrong.
RunHint OtherPortHint(const RunOutcome& outcome) {
  const LinkSettings& link = outcome.link;
  const std::string port = std::to_string(outcome.error.other_udp_port);
  return {link.remote_address + " answered from port " + port + ", not from port " +
              std::to_string(link.remote_port) + ": the device's remote port is " + port + ".",
          " Give --udp " + link.remote_address + ":" + port + ".", " Set it in Port > LAN/Setup."};
}

}  // namespace

std::string HintText(const RunHint& hint, FrontEnd front) {
  return hint.text + (front == FrontEnd::kCommandLine ? hint.command_line : hint.window);
}

std::vector<RunHint> RunHints(const RunOutcome& outcome) {
  // A completed or stopped run gets no hints, whatever its error code holds.
  if (outcome.end != RunEnd::kError) return {};
  switch (outcome.error.code) {
    case RunErrorCode::kLinkOpenFailed:
      return LinkOpenHints(outcome);
    case RunErrorCode::kNoAnswer:
      // A port of 0 means that no other port was noted; the general hint about silence then
      // applies, as it does for links other than UDP.
      if (outcome.link.type == ConnectionType::kUdp && outcome.error.other_udp_port != 0)
        return {OtherPortHint(outcome)};
      return {{std::string(kNoAnswerHint), "", ""}};
    case RunErrorCode::kLinkLost:
      return {{std::string(kLinkLostHint), "", ""}};
    default:
      return {};
  }
}

std::vector<std::string> RunHintTexts(const RunOutcome& outcome, FrontEnd front) {
  std::vector<std::string> texts;
  for (const RunHint& hint : RunHints(outcome)) texts.push_back(HintText(hint, front));
  return texts;
}

std::string ErrorBoxText(const RunOutcome& outcome) {
  return outcome.error.text + std::string(kErrorBoxBreak) + outcome.error.script_path;
}

std::string ErrorBoxDetails(const RunOutcome& outcome, FrontEnd front) {
  const RunError& error = outcome.error;
  std::vector<std::string> lines;
  // The first problems of the package, and how many more there are.
  constexpr size_t kShown = 10;
  for (size_t i = 0; i < error.problems.size() && i < kShown; ++i)
    lines.push_back(ProblemText(error.problems[i]));
  // With 13 problems, ten are listed and "... and 3 more" follows; with exactly ten this line is
  // left out.
  if (error.problems.size() > kShown)
    lines.push_back(FormatText(kMsgMoreProblems, std::to_string(error.problems.size() - kShown)));
  if (outcome.partly_programmed) lines.emplace_back(kMsgPartlyProgrammed);
  // The loop owns the temporary vector, so its strings can be moved out.
  for (std::string& hint : RunHintTexts(outcome, front)) lines.push_back(std::move(hint));
  std::string details;
  // The break goes before every line but the first, so the details never end in one, and no lines
  // give the empty string ErrorBoxWithDetails tests for.
  for (size_t i = 0; i < lines.size(); ++i) details += (i == 0 ? "" : std::string(kErrorBoxBreak)) + lines[i];
  return details;
}

std::string ErrorBoxWithDetails(const std::string& text, const std::string& details) {
  if (details.empty()) return text;
  return text + std::string(kErrorBoxBreak) + std::string(kErrorBoxBreak) + details;
}

}  // namespace orbex
