// Small rules on the lines of update scripts, shared by the run and the package check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbex {

// A trimmed line that is empty or a "rem" comment.
bool IsCommentOrEmpty(const std::string& trimmed);

// Lines of blanks count: only a line with no character at all is empty here.
int32_t CountNonEmpty(const std::vector<std::string>& lines);

// Turns every line whose trimmed text begins with the prefix into a comment.
void CommentLines(std::vector<std::string>& lines, const std::string& prefix);

// The lines of a component's programming ("P" digit) and version ("V" digit) instructions.
void CommentComponent(std::vector<std::string>& lines, int32_t component);

// The parts of the motherboard a Manual-mode run programs; in Auto mode every part.
struct ManualChoice {
  bool manual = false;
  bool motherboard = true;
  bool mcu = true;    // components 0 to 7
  bool prom1 = true;  // component 8
};

// What Manual mode leaves out, turned into comments: the "CM" lines of a main script, and the
// components of the motherboard's card script.
void FilterMainScript(std::vector<std::string>& lines, const ManualChoice& choice);
void FilterMotherboardScript(std::vector<std::string>& lines, const ManualChoice& choice);

}  // namespace orbex
