// Helpers of the script tests: a fresh game folder per test, and tokens as comparable values.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/kt_file.h"
#include "platform/files/folder_index.h"
#include "scenario/script_file.h"

struct Tok {
  int32_t code;
  std::string text;
  bool operator==(const Tok&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Tok& t) {
  os << "{0x" << std::hex << t.code << std::dec << ", \"";
  for (char c : t.text) {
    if (c == '\r') {
      os << "\\r";
    } else {
      os << c;
    }
  }
  return os << "\"}";
}

inline std::vector<Tok> tokensOf(const ScriptFile& script) {
  std::vector<Tok> out;
  for (const ScriptToken& t : script.tokens()) out.push_back({t.code, std::string(t.text.view())});
  return out;
}

inline KTString kt(const std::string& s) { return KTString(s.data(), static_cast<int32_t>(s.size())); }

// Each test runs in a fresh game folder of its own, with a "Script" folder, as the current
// folder; failed opens are quiet.
class ScriptFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("KT_TEST_TMP");
    const std::filesystem::path base = tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = base / (std::string("script_") + info->test_suite_name() + "_" + info->name() + "_" +
                      std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "Script");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    platform::forgetFolderIndexes();
    quiet_ = skipFileOpenErrors.load();
    skipFileOpenErrors = 1;
  }
  void TearDown() override {
    skipFileOpenErrors = quiet_;
    std::filesystem::current_path(previous_);
    platform::forgetFolderIndexes();
    std::filesystem::remove_all(folder_);
  }

  static void write(const std::string& hostName, const std::string& bytes) {
    std::ofstream(hostName, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
  int32_t quiet_ = 0;
};
