#include "platform/shell/shell.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string readWhenWritten(const fs::path& file) {
  // The program runs detached: its result file is looked for, ten seconds at most.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ShellTest, AProgramGetsEachArgumentWholeAndNothingOpenOfTheCaller) {
  const fs::path folder = fs::temp_directory_path() / ("kt-shell-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path script = folder / "report";
  const fs::path out = folder / "out";
  // Writes its argument count and arguments, where its standard input comes from and what its
  // descriptors lead to, then renames the report into place so the test reads it whole.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "exec > \"" << out.string() << ".part\"\n"
                        << "echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done\n"
                        << "readlink /proc/$$/fd/0; for f in /proc/$$/fd/*; do readlink \"$f\"; done\n"
                        << "mv \"" << out.string() << ".part\" \"" << out.string() << "\"\n";
  fs::permissions(script, fs::perms::owner_all);
  // A descriptor of the caller without close-on-exec, as a lock file of the player might be.
  const fs::path heldPath = folder / "held";
  const int held = open(heldPath.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 3);

  ASSERT_TRUE(startProgram({script.string(), "http://example.com/a b'c\"d$(echo no)`x`;e", "--second"}));
  const std::string report = readWhenWritten(out);
  close(held);
  std::istringstream lines(report);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "2");
  std::getline(lines, line);
  EXPECT_EQ(line, "[http://example.com/a b'c\"d$(echo no)`x`;e]");
  std::getline(lines, line);
  EXPECT_EQ(line, "[--second]");
  std::getline(lines, line);
  EXPECT_EQ(line, "/dev/null");
  while (std::getline(lines, line)) EXPECT_EQ(line.find(heldPath.string()), std::string::npos) << line;
  fs::remove_all(folder);
}

TEST(ShellTest, AMissingProgramIsNotStartedAndTheAddressGoesToTheOpenerAlone) {
  EXPECT_FALSE(startProgram({"kt-no-such-program-anywhere"}));
  EXPECT_FALSE(startProgram({}));

  std::vector<std::vector<std::string>> started;
  ProgramStarter previous = setProgramStarter([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  EXPECT_TRUE(openWebAddress("https://example.com/?q=a b"));
  setProgramStarter(previous);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "https://example.com/?q=a b"}));
}

}  // namespace
}  // namespace platform
