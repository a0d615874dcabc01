/*
 * Passes argv through Latin-1 in both directions, where each byte has its own character, so none
 * is lost.
 */
#include "platform/CommandLineBytes.h"

namespace orbex {

QStringList CommandLineWords(int argc, const char* const argv[]) {
  QStringList words;
  for (int i = 0; i < argc; ++i) words << QString::fromLatin1(argv[i]);
  return words;
}

std::string CommandLineBytes(const QString& word) { return word.toLatin1().toStdString(); }

}  // namespace orbex
