/*
 * Settles where run history goes and opens it. OpenRunHistory takes the local path first and gives
 * up without one; then it takes the caller's server text, or else the configured one, and has
 * ParseHistoryServer split it into an address. A text that does not parse costs only the server:
 * its error becomes a warning and the history opens on the local file alone.
 */
#include "platform/HistoryConfig.h"

#include <algorithm>
#include <cctype>

#include "hex/TextLines.h"
#include "run/BaseFolder.h"

namespace orbex {

namespace {

constexpr std::string_view kHistoryFile = "history.sqlite";
constexpr std::string_view kConfigFile = "updater.conf";
constexpr int kPostgresPort = 5432;

std::string Trim(const std::string& text) {
  const auto first =
      std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  const auto last =
      std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); });
  // For empty or all-blank text, first is end() and last.base() is begin(), so the test fails and
  // the result is empty instead of a reversed range.
  return first < last.base() ? std::string(first, last.base()) : std::string();
}

// The value of "history-db=" in a config file; nothing when the file or the key is absent.
std::optional<std::string> ReadServerKey(const std::string& file) {
  const std::optional<std::vector<std::string>> lines = hex::ReadTextLines(file);
  if (!lines) return std::nullopt;
  // A later line overrides an earlier one. "history-db=" with nothing after it gives an empty
  // string, not nullopt.
  std::optional<std::string> value;
  for (const std::string& line : *lines) {
    const std::string text = Trim(line.substr(0, line.find('#')));
    const size_t equals = text.find('=');
    if (equals != std::string::npos && Trim(text.substr(0, equals)) == "history-db")
      value = Trim(text.substr(equals + 1));
  }
  return value;
}

}  // namespace

std::string DefaultHistoryPath() {
  const std::string folder = UserFolder("XDG_STATE_HOME", ".local/state");
  return folder.empty() ? "" : folder + "/" + std::string(kHistoryFile);
}

HistoryServerParse ParseHistoryServer(const std::string& text) {
  HistoryServerParse parse;
  const std::string usage = "the history database is named postgresql://USER@HOST[:PORT]/DB";
  std::string rest;
  for (const std::string_view scheme : {"postgresql://", "postgres://"})
    if (text.starts_with(scheme)) rest = text.substr(scheme.size());
  // The last '@' ends the user and the slash is sought after it: "ann@db:5433/runs" has them at 3
  // and 11, giving host part "db:5433" and database "runs".
  const size_t at = rest.rfind('@');
  const size_t slash = rest.find('/', at == std::string::npos ? 0 : at);
  if (rest.empty() || at == std::string::npos || slash == std::string::npos) {
    parse.error = usage;
    return parse;
  }
  HistoryAddress address;
  address.kind = HistoryAddress::Kind::kPostgres;
  address.user = rest.substr(0, at);
  // The message is fixed text, so the password is not echoed in a warning.
  if (address.user.find(':') != std::string::npos) {
    parse.error =
        "the history database's address holds a password: give the password in ~/.pgpass or "
        "PGPASSWORD, never in the address";
    return parse;
  }
  std::string host = rest.substr(at + 1, slash - at - 1);
  address.database = rest.substr(slash + 1);
  address.port = kPostgresPort;
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    // Five digits at most keep std::stoi from overflowing. Anything else, even the empty port of
    // "db:", becomes 0 and fails the range check below.
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    address.port = digits ? std::stoi(port) : 0;
    if (address.port < 1 || address.port > 65535) {
      parse.error = "the history database's port must be a number from 1 to 65535";
      return parse;
    }
    host = host.substr(0, colon);
  }
  address.host = host;
  if (address.user.empty() || address.host.empty() || address.database.empty() ||
      address.database.find_first_of("/?") != std::string::npos) {
    parse.error = usage;
    return parse;
  }
  parse.address = address;
  return parse;
}

std::string ConfiguredHistoryServer(const std::string& system_file) {
  // The first file that has the key decides, even with an empty value: a user can so switch off
  // the server that the system file names.
  if (const std::string user = UserFolder("XDG_CONFIG_HOME", ".config"); !user.empty())
    if (const std::optional<std::string> value = ReadServerKey(user + "/" + std::string(kConfigFile)))
      return *value;
  return ReadServerKey(system_file).value_or("");
}

OpenedHistory OpenRunHistory(const std::string& server) {
  OpenedHistory opened;
  const std::string path = DefaultHistoryPath();
  if (path.empty()) {
    opened.warnings.emplace_back("No run history is kept: neither XDG_STATE_HOME nor HOME is set");
    return opened;
  }
  const std::string text = server.empty() ? ConfiguredHistoryServer() : server;
  std::optional<HistoryAddress> address;
  if (!text.empty()) {
    HistoryServerParse parse = ParseHistoryServer(text);
    // With no address set, the history is still created below, for the local file only.
    if (parse.address)
      address = parse.address;
    else
      opened.warnings.push_back("history-db is not used: " + parse.error);
  }
  opened.history = std::make_unique<SqlRunHistory>(path, address, opened.warnings);
  return opened;
}

}  // namespace orbex
