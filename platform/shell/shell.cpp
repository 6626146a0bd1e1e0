#include "platform/shell/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex gStarterLock;
ProgramStarter gStarter;

// The file to run for a program name: the name itself when it holds a "/", else the first
// executable of that name on PATH; empty when there is none.
std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  const std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder(folders.substr(start, end - start));
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

bool startProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const std::string file = findProgram(argv[0]);
  if (file.empty()) return false;
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int lastDescriptor = openMax > 0 && openMax < INT_MAX ? static_cast<int>(openMax) - 1 : 1023;

  const pid_t child = fork();
  if (child < 0) {
    if (devNull >= 0) close(devNull);
    return false;
  }
  if (child == 0) {
    // The middle process only starts the program and ends, so the program is nobody's child
    // to wait for.
    const pid_t program = fork();
    if (program == 0) {
      sigset_t all;
      sigemptyset(&all);
      sigprocmask(SIG_SETMASK, &all, nullptr);
      signal(SIGPIPE, SIG_DFL);
      if (devNull >= 0) dup2(devNull, STDIN_FILENO);
      // No lock, socket or file of the player stays open in the program.
      if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        for (int fd = 3; fd <= lastDescriptor; ++fd) close(fd);
      }
      execv(file.c_str(), args.data());
      _exit(127);
    }
    _exit(program > 0 ? 0 : 1);
  }
  if (devNull >= 0) close(devNull);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool openWebAddress(std::string_view address) {
  ProgramStarter starter;
  {
    std::lock_guard lock(gStarterLock);
    starter = gStarter;
  }
  const std::vector<std::string> argv{"xdg-open", std::string(address)};
  return starter ? starter(argv) : startProgram(argv);
}

ProgramStarter setProgramStarter(ProgramStarter starter) {
  std::lock_guard lock(gStarterLock);
  return std::exchange(gStarter, std::move(starter));
}

}  // namespace platform
