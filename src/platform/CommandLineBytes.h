// The program's command line as QCommandLineParser reads it, byte for byte. A path on the command
// line is bytes, not text: a folder name may hold a byte that is no UTF-8. Each byte of argv becomes
// the character of the same code (Latin-1), which the parser splits and matches as it would any
// text (option names, "=" and digits are ASCII), and each value turns back into the very bytes of
// argv. Only where a value is shown is it taken for text.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace orbex {

// argv[0] to argv[argc - 1], one character for each byte.
QStringList CommandLineWords(int argc, const char* const argv[]);

// The bytes of a word of that list, or of a part of one (an option's value): exactly as argv held them.
std::string CommandLineBytes(const QString& word);

}  // namespace orbex
