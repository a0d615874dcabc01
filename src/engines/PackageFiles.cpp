/*
 * Splits effect file text into line views and keeps files by line rule and path, with a running
 * total of their bytes. The views point into each file's own byte string, so the bytes must stay
 * unchanged for as long as the lines are used.
 */
#include "engines/PackageFiles.h"

#include "hex/TextLines.h"

namespace orbex {

namespace {

constexpr char kCtrlZ = 26;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::vector<std::string_view> SplitEffectLines(std::string_view text) {
  if (const size_t z = text.find(kCtrlZ); z != std::string_view::npos) text = text.substr(0, z);
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    std::string_view line = text.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  // "A\n" gives one line, "A\n\n" a second, empty one, and an empty text none.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

const PackageFile& PackageFiles::Add(const std::string& path, std::string bytes, LineRule rule) {
  auto file = std::make_unique<PackageFile>();
  file->bytes = std::move(bytes);
  // Split only after the bytes have moved into the file: moving a short string can relocate its
  // characters and leave earlier views dangling.
  file->lines = rule == LineRule::kText ? hex::SplitLineViews(file->bytes) : SplitEffectLines(file->bytes);
  std::unique_ptr<PackageFile>& slot = files_[{rule, path}];
  if (slot) total_bytes_ -= slot->bytes.size();
  total_bytes_ += file->bytes.size();
  slot = std::move(file);
  return *slot;
}

const PackageFile* PackageFiles::Find(const std::string& path, LineRule rule) const {
  const auto it = files_.find({rule, path});
  return it == files_.end() ? nullptr : it->second.get();
}

}  // namespace orbex
