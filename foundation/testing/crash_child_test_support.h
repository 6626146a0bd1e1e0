// For the crash tests: a child process that is this test program started again (fork, then exec)
// to run one test of its own, and bounded reads of the pipe it reports on. A child forked from a
// process with threads and not exec'd may inherit a lock that one of them held, and hang on it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace crash_test {

// The environment and arguments of the child, made before the fork: after it only exec runs.
class ChildCommand {
 public:
  // program: the child's name; test: the one test it runs ("Suite.Name"); variables: "NAME=value"
  // added to this process's environment.
  ChildCommand(std::string program, const std::string& test, const std::vector<std::string>& variables)
      : program_(std::move(program)), filter_("--gtest_filter=" + test) {
    for (char** e = environ; *e; ++e) strings_.emplace_back(*e);
    strings_.insert(strings_.end(), variables.begin(), variables.end());
    for (auto& s : strings_) env_.push_back(s.data());
    env_.push_back(nullptr);
    args_ = {program_.data(), filter_.data(), nullptr};
  }
  [[noreturn]] void exec() {
    execve("/proc/self/exe", args_.data(), env_.data());
    _exit(5);
  }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> env_;
  std::string program_, filter_;
  std::vector<char*> args_;
};

// Waits at most a minute for one byte of progress; false when the child ended or fell silent.
inline bool readProgress(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 60'000) != 1) return false;
  char byte;
  return read(fd, &byte, 1) == 1;
}

// Waits at most a minute for the child to close its end of the pipe, which it does by ending.
inline bool waitForEnd(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  return poll(&p, 1, 60'000) == 1 && read(fd, &byte, 1) == 0;
}

}  // namespace crash_test
