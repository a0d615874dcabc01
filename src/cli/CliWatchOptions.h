// The command line's watch mode: --watch, and --units N to end it.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <string>

#include "cli/CliOptions.h"

namespace orbex {

QList<QCommandLineOption> WatchOptions();
// Reads --watch and --units into `o`; an error text, empty when they are right.
std::string ReadWatchOptions(const QCommandLineParser& parser, CliOptions& o);

}  // namespace orbex
