/*
 * Turns the run's enum values into fixed snake-case words, one switch for each enum. The switches
 * have no default case, so a compiler that warns about unhandled enumerators can point at a value
 * added without a name. The words are string literals, so the returned views stay valid as long as
 * the program runs.
 */
#include "run/RunNames.h"

namespace orbex {

std::string_view ComponentKindName(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::kBootArea:
      return "boot_area";
    case ComponentKind::kPsdBank:
      return "psd_bank";
    case ComponentKind::kJtagChain:
      return "jtag_chain";
    case ComponentKind::kVersionCheck:
      return "version_check";
    case ComponentKind::kVersionWrite:
      return "version_write";
    case ComponentKind::kIdentity:
      return "identity";
    case ComponentKind::kCardPing:
      return "card_ping";
    case ComponentKind::kCommand:
      return "command";
  }
  // Reached only by a value none of the cases lists, such as a number cast to the enum; it gets an
  // empty name.
  return "";
}

std::string_view ComponentResultName(ComponentResult result) {
  switch (result) {
    case ComponentResult::kNone:
      // The same empty text as for an unlisted value, so the name alone does not tell the two
      // apart.
      return "";
    case ComponentResult::kDone:
      return "done";
    case ComponentResult::kSkipped:
      return "skipped";
    case ComponentResult::kFailed:
      return "failed";
  }
  return "";
}

std::string_view RunErrorCodeName(RunErrorCode code) {
  switch (code) {
    case RunErrorCode::kNone:
      return "";
    case RunErrorCode::kScriptNotFound:
      return "script_not_found";
    case RunErrorCode::kLinkOpenFailed:
      return "link_open_failed";
    case RunErrorCode::kSyntaxError:
      return "syntax_error";
    case RunErrorCode::kEngineFailed:
      return "engine_failed";
    case RunErrorCode::kFileNotFound:
      return "file_not_found";
    case RunErrorCode::kNoAnswer:
      return "no_answer";
    case RunErrorCode::kLinkLost:
      return "link_lost";
    case RunErrorCode::kPackageInvalid:
      return "package_invalid";
    case RunErrorCode::kUnexpectedAnswer:
      return "unexpected_answer";
    case RunErrorCode::kConnectionRefused:
      return "connection_refused";
    case RunErrorCode::kStopped:
      // The same word as RunEndName gives for RunEnd::kStopped.
      return "stopped";
  }
  return "";
}

std::string_view RunEndName(RunEnd end) {
  switch (end) {
    case RunEnd::kCompleted:
      return "completed";
    case RunEnd::kError:
      return "error";
    case RunEnd::kStopped:
      return "stopped";
  }
  return "";
}

}  // namespace orbex
