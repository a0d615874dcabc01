// Where this machine keeps its run history: the user's SQLite file, and the floor's PostgreSQL
// server when --history-db or updater.conf names one. One call opens it for any front end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HistoryStore.h"
#include "platform/SqlRunHistory.h"

namespace orbex {

// $XDG_STATE_HOME/orbex-updater/history.sqlite, else ~/.local/state/orbex-updater/history.sqlite;
// empty when neither an absolute XDG_STATE_HOME nor HOME is set.
std::string DefaultHistoryPath();

struct HistoryServerParse {
  std::optional<HistoryAddress> address;
  std::string error;  // what is wrong with the text, for the user
};

// "postgresql://USER@HOST[:PORT]/DB". An address with a password in it is refused: the password
// comes from ~/.pgpass or PGPASSWORD, never from a command line or a file others may read.
HistoryServerParse ParseHistoryServer(const std::string& text);

// The "history-db=" of $XDG_CONFIG_HOME/orbex-updater/updater.conf (else ~/.config/...), else of
// /etc/orbex-updater/updater.conf; empty when neither names one. '#' starts a comment.
std::string ConfiguredHistoryServer(const std::string& system_file = "/etc/orbex-updater/updater.conf");

struct OpenedHistory {
  std::unique_ptr<SqlRunHistory> history;  // nullptr when no file can be kept
  std::vector<std::string> warnings;       // for the front end to show
};

// The history every front end uses: the default file, forwarding to `server` (else the configured
// server, if any). A server address that cannot be used is a warning; records stay local.
OpenedHistory OpenRunHistory(const std::string& server = "");

}  // namespace orbex
