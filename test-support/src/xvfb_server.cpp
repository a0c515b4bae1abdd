#include "xvfb/xvfb_server.hpp"

#include <poll.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_support {
namespace {

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "Xvfb: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

}  // namespace

void XvfbEnvironment::SetUp() {
  int fds[2];
  if (pipe(fds) != 0) die("no pipe");
  const pid_t pid = fork();
  if (pid < 0) die("cannot fork");
  if (pid == 0) {
    close(fds[0]);
    // The server ends with the test program, however that ends; it never
    // writes into the test's output.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDOUT_FILENO);
    const std::string fd = std::to_string(fds[1]);
    // -displayfd: the server picks a free display and writes its number.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    std::fprintf(stderr, "Xvfb: cannot run Xvfb (install the xvfb package)\n");
    std::_Exit(127);
  }
  close(fds[1]);
  pid_ = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    TearDown();
    die("the server did not report a display within 10 s");
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // Mesa unloads its software driver when the last display closes: kept
  // mapped, its allocations stay nameable in leak reports (and suppressible).
  for (const char* driver : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    dlopen(driver, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
}

void XvfbEnvironment::TearDown() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace test_support
