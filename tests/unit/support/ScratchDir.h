// A fresh folder under the test temp folder, removed again when the test is done. Named per
// process, so that test programs of several builds may run at once.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace orbex::test {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : FPath(std::filesystem::path(testing::TempDir()) /
              ("orbex_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return FPath; }
  // The folder as engines take it: with its trailing delimiter.
  std::string Folder() const { return FPath.string() + "/"; }
  // Writes the bytes, unchanged, to a file of the folder.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(FPath / name, std::ios::binary) << bytes;
  }
  operator const std::filesystem::path&() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace orbex::test
