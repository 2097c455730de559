// Helpers shared by the end-to-end tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "session_kind.h"
#include "velmor/peer.h"

namespace e2e {

using namespace std::chrono_literals;

inline velmor::peer::LaunchOptions launch(std::string page = "about:blank") {
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = std::move(page);
  return o;
}

struct Result {
  int code = -1;
  std::string err;
};

// Runs the launcher with `args` (after argument 0) and waits for it;
// standard error is captured. `user`: run as that user and group id.
inline Result run_launcher(const std::vector<std::string>& args, const std::vector<std::string>& unset = {},
                           std::optional<uid_t> user = std::nullopt) {
  char tmpl[] = "/tmp/velmor-e2e-XXXXXX";
  int errfd = mkstemp(tmpl);
  pid_t pid = fork();
  if (pid == 0) {
    for (auto& u : unset) unsetenv(u.c_str());
    dup2(errfd, 2);
    if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELMOR_LAUNCHER_PATH));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  char buf[4096];
  lseek(errfd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(errfd, buf, sizeof buf)) > 0) r.err.append(buf, n);
  close(errfd);
  unlink(tmpl);
  return r;
}

// Output of a shell command, without its last line feed.
inline std::string sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace e2e
