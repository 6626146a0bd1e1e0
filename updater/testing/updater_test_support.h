// For the updater's tests: an update folder (the current folder) with an installed game beside it
// ("install"), a registry and message boxes of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/kt_file.h"
#include "foundation/kt_reg_key.h"
#include "platform/files/file_info.h"
#include "platform/testing/scoped_runtime_folder.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scoped_test_registry.h"
#include "platform/testing/scripted_message_boxes.h"
#include "tools/pakpack/pak_writer.h"
#include "updater/updater.h"

namespace updater_test {

// data with a version record of the updater's format at its end.
inline std::string withVersionRecord(std::string data, std::string_view version) {
  data.append(version);
  const auto n = static_cast<uint32_t>(version.size());
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  data.append("KTVERREC");
  return data;
}

// A kind-2 archive of one entry with the version in its header (kinds 0 and 1 carry none).
inline std::string archive(uint32_t kind, uint32_t version, const std::string& payload = "data") {
  pakpack::Options options;
  options.kind = kind;
  options.version = version;
  return pakpack::buildArchive({pakpack::Entry("CG\\a.png", payload)}, options);
}

inline std::string contents(const std::filesystem::path& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program (looked up on PATH) with this process's environment and returns its exit code;
// -1 when it could not start, did not exit, or ran longer than a minute (it is then killed).
inline int runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UpdateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skipFileOpenErrors = 0;
    std::filesystem::create_directories("install");
    installPath_ = platform::programPath(std::filesystem::absolute("install").string());
  }
  void TearDown() override {
    skipFileOpenErrors = 0;
    for (KTString* text : {&updaterName, &updaterBrand, &updaterTitle, &updaterVersion, &installFolder}) text->clear();
  }

  // The install folder as the programs name it ("C:\...\install").
  const std::string& installPath() const { return installPath_; }
  // The registry record an installation leaves.
  void registerInstall(const char* subKey, const std::string& program) {
    KTRegKey key;
    key.open(platform::RegistryRoot::LocalMachine, subKey, true);
    ASSERT_EQ(key.handle().setString("execute", program), 0u);
  }

  platform::ScopedTempFolder folder_;
  platform::ScopedTestRegistry registry_;
  platform::ScriptedMessageBoxes boxes_;
  // One updater runs per name: the test's updaters and the names it holds stay among its own,
  // whatever other tests run beside it.
  platform::ScopedRuntimeFolder runtime_;

 private:
  std::string installPath_;
};

}  // namespace updater_test
