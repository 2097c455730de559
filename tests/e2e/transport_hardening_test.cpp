// The transport and the process modes under pressure: a backend that stops
// reading while a page floods it with calls, a socket served by another user,
// and --run when the launcher itself is killed outright.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "e2e_util.h"
#include "velmor/json.h"

using namespace e2e;
using velmor::peer::Backend;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// True once a window titled exactly `title` exists on the display.
bool window_titled_within(const std::string& title, std::chrono::milliseconds timeout) {
  return eventually([&] { return !sh("xdotool search --name '^" + title + "$' 2>/dev/null").empty(); }, timeout);
}

// Bytes the launcher has written that the backend has not read yet.
int unread_bytes(const Backend& b) {
  int n = 0;
  return ioctl(b.poll_fd(), FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

TEST(TransportHardening, BackendPausingItsReadsLosesNoCallsAndTheWindowKeepsWorking) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xdotool reads the window's title");
  constexpr int kCalls = 2000;
  Backend b(launch());
  // The library's greeting call: the page is ready.
  ASSERT_TRUE(b.wait_for([](std::string_view l) { return l.find("client.hello") != l.npos; }, 30s));
  // Every call is settled with its own number; the page reports how many of
  // its promises came back with the right one.
  ASSERT_TRUE(b.send(
      "EVAL { let ok = 0, settled = 0; const done = () => { if (++settled === " + std::to_string(kCalls) +
      ") window.__invoke(JSON.stringify({ method: 't.done', params: [ok] })); };"
      " for (let i = 0; i < " + std::to_string(kCalls) +
      "; i++) window.__invoke(JSON.stringify({ method: 't.burst', params: [i] }))"
      ".then((v) => { if (v === i) ok++; done(); }, done); }"));

  // From here the backend reads nothing until the window has carried out a
  // command sent while calls pile up unread: the reader thread still takes
  // commands, and the window must still carry them out.
  EXPECT_TRUE(eventually([&] { return unread_bytes(b) >= 16 * 1024; }, 30s))
      << "the calls did not pile up: " << unread_bytes(b) << " bytes unread";
  ASSERT_TRUE(b.send("TITLE backend busy"));
  const bool applied_while_paused = window_titled_within("backend busy", 10s);
  EXPECT_GE(unread_bytes(b), 16 * 1024) << "the backend read while it was meant to be paused";

  std::set<int> seen;
  int duplicates = 0;
  b.on_call([&](std::string_view, std::string_view params) -> std::optional<std::pair<int, std::string>> {
    auto call = velmor::peer::parse_page_call(params);
    if (!call || call->method != "t.burst") return std::pair(0, std::string("null"));
    const int i = static_cast<int>(call->params[0].as_number());
    if (!seen.insert(i).second) ++duplicates;
    return std::pair(0, std::to_string(i));
  });
  auto done = b.wait_for([](std::string_view l) { return l.starts_with("CALL ") && l.find("t.done") != l.npos; }, 60s);
  EXPECT_TRUE(applied_while_paused) << "the window froze while the backend was not reading";
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(duplicates, 0);
  ASSERT_TRUE(done);
  auto report = velmor::peer::parse_page_call(done->substr(done->find(' ', 5) + 1));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->params[0].as_number(), kCalls) << "every promise settled with its own answer";
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(20s), 0);
}

TEST(TransportHardening, ServerOfAnotherUserGetsNoGreeting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  TempDir dir("hardening");
  fs::permissions(fs::path(dir.path), fs::perms(0777));
  const fs::path sock = fs::path(dir.path) / "backend.sock";
  // Reached through a link, as a backend's folder might be.
  const fs::path link = fs::path(dir.path) / "link.sock";
  fs::create_symlink(sock, link);

  int ready[2], stop[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t other = fork();
  if (other == 0) {
    // Listens as nobody until told to stop, then reports how many bytes each
    // client sent. A client that stays silent is let go after three seconds.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, sock.c_str(), sizeof a.sun_path - 1);
    const char ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 8) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    std::string r;
    pollfd p[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
    while (poll(p, 2, 60000) > 0 && !p[1].revents) {
      const int c = accept(fd, nullptr, nullptr);
      std::size_t got = 0;
      char buf[256];
      pollfd cp{c, POLLIN, 0};
      for (ssize_t n; poll(&cp, 1, 3000) == 1 && (n = read(c, buf, sizeof buf)) > 0;) got += n;
      close(c);
      r += std::to_string(got) + " ";
    }
    if (write(report[1], r.data(), r.size()) < 0) _exit(1);
    _exit(0);
  }
  close(ready[1]);
  close(stop[0]);
  close(report[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  setenv("VELMOR_PIPE_TOKEN", "not-for-them", 1);
  const Result r = run_launcher({"about:blank", link.string()});
  unsetenv("VELMOR_PIPE_TOKEN");
  EXPECT_EQ(r.code, 1);
  // GTK may add warnings of its own (the accessibility bus under load).
  EXPECT_NE(r.err.find("launcher: cannot connect to " + link.string() + ": Permission denied\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(write(stop[1], "x", 1), 1);
  std::string seen;
  char buf[256];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) seen.append(buf, n);
  waitpid(other, nullptr, 0);
  for (int fd : {ready[0], stop[1], report[0]}) close(fd);
  EXPECT_EQ(seen, "0 ") << "one connection, and not a byte sent to the other user's server";
}

TEST(TransportHardening, RunEndsTheChildsGroupWhenTheLauncherIsKilled) {
  TempDir dir("hardening");
  const fs::path pidfile = fs::path(dir.path) / "leftover";
  // Orphans come to this test, so it can see how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string script = "sleep 300 & echo $! > " + pidfile.string() + ".tmp; mv " + pidfile.string() +
                             ".tmp " + pidfile.string() + "; wait";
  const pid_t launcher = fork();
  if (launcher == 0) {
    execl(VELMOR_LAUNCHER_PATH, VELMOR_LAUNCHER_PATH, "--run", "sh", "-c", script.c_str(), nullptr);
    _exit(126);
  }
  pid_t leftover = 0;
  eventually([&] {
    if (std::ifstream in(pidfile); in) in >> leftover;
    return leftover > 0;
  });
  ASSERT_GT(leftover, 0) << "the child did not start";

  kill(launcher, SIGKILL);
  int status = 0;
  waitpid(launcher, &status, 0);
  pid_t got = 0;
  // Reap whatever else was orphaned to us on the way (the child itself).
  eventually([&] { return (got = waitpid(-1, &status, WNOHANG)) == leftover; });
  if (got != leftover) {
    kill(leftover, SIGKILL);
    waitpid(leftover, nullptr, 0);
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(got, leftover) << "what the child left running outlived the launcher";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
