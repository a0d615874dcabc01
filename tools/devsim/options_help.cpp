// The help text of orbex-devsim, made from its option table.
#include "options.h"

namespace orbex::devsim {

namespace {

// Wrap assumes its text starts at this column and HelpText pads or breaks the option name to reach
// it, so both must use the same value for continuation lines to align.
constexpr size_t kHelpIndent = 26;
// Counted from the left edge, indent included, which leaves 74 characters for help text on a line.
constexpr size_t kHelpWidth = 100;

// The help text of one option, broken at blanks to fit beside the option names.
std::string Wrap(std::string_view text) {
  std::string out;
  size_t column = kHelpIndent;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    // The npos test ends the loop after the last word: npos + 1 would wrap to 0 and yield the same
    // text again.
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // The 1 is the blank before the word. At column 89 a word of 10 ends at exactly 100 and stays;
    // at column 90 it would reach 101 and moves down. The first word of a line is never moved, so
    // one longer than the line overruns instead of adding empty lines.
    if (column > kHelpIndent && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(kHelpIndent, ' ');
      column = kHelpIndent;
    } else if (column > kHelpIndent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

}  // namespace

std::string HelpText() {
  std::string out =
      "Usage: orbex-devsim (--pty [--link PATH] | --tcp HOST:PORT | --udp HOST:PORT) [options]\n"
      "\n"
      "A simulated Talvenor Orbex device for the updater: the text-variable protocol (\"?\" and the\n"
      "update-mode switch), then the card's boot loader with its instruction, PSD and JTAG commands, a\n"
      "boot image, eight PSD banks and a JTAG chain. Everything is answered from the device's side.\n"
      "\n"
      "Options:\n";
  for (const OptionHelp& r : OptionHelps()) {
    std::string head = "  " + std::string(r.name);
    if (!r.value.empty()) head += " " + std::string(r.value);
    // A name and value of up to 25 characters, with the two leading blanks, leave at least one
    // blank before the help. At 26 or more the help starts on the next line, at the same column.
    if (head.size() < kHelpIndent) {
      head.resize(kHelpIndent, ' ');
    } else {
      head += "\n" + std::string(kHelpIndent, ' ');
    }
    out += head + Wrap(r.help) + "\n";
  }
  out +=
      "\n"
      "Faults: K counts the lines the device has acknowledged in the current upload or play, plus 1;\n"
      "a repeat does not advance it. The engines send a HEX file's first line twice, so file line n\n"
      "(from 1) is K = n + 1. Example: --retry line:2x300@PB asks 300 times for the first line of the\n"
      "first PB upload; --refuse erase@P1 refuses to erase PSD bank 1.\n"
      "The garbage of --flood and --trickle is the byte 'Z'; it crosses the line at --baud like any\n"
      "answer, and starts again with each new session on the link.\n"
      "\n"
      "The JTAG trace has one line per operation: \"IR|DR <bits> <tdi> <tdo> <endstate>\" (hex, most\n"
      "significant digit first; tdo \"-\" when the record asked for no capture), \"RUNTEST <state> <tck>\",\n"
      "\"STATE <state>\" for each state a STATE record names.\n"
      "\n"
      "SIGINT and SIGTERM end the simulator cleanly (the state is written first).\n"
      "Exit status: 0 when it ended normally, 1 when a transport could not be opened or a file written,\n"
      "2 for a bad command line.\n";
  return out;
}

}  // namespace orbex::devsim
