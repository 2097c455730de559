// --open, --handoff, --spawn and --run against real processes: sockets that
// this test listens on, small shell scripts as the started programs, and the
// launcher's exit codes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so callers that care must check for
// existence first.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for a file that another process writes last; its text, or nullopt.
std::optional<std::string> wait_for_file(const fs::path& p, std::chrono::milliseconds timeout = 10s) {
  // Existence is the whole test, so a writer must not expose a half-written file. The scripts
  // below that record text write to a temporary name and then rename it with mv.
  if (!e2e::eventually([&] { return fs::exists(p); }, timeout)) return std::nullopt;
  return slurp(p);
}

void write_script(const fs::path& p, const std::string& body) {
  // The temporary stream closes at the end of this statement. That matters because Linux refuses
  // to execute a file that is still open for writing.
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms(0755));
}

// The launcher as a child of this test.
struct Options {
  fs::path cwd;
  bool capture_stdout = false;
  bool extra_fd = false;  // an inheritable descriptor 7, to see who gets it
  // Used as the group id as well as the user id.
  std::optional<uid_t> user;
};

// Forks and executes the launcher, and returns without waiting, so the caller has to reap the
// process. An out_fd of -1 leaves standard output as inherited. Exit code 125 stands for a failed
// setup step and 126 for a failed exec, which keeps both apart from the codes the tests expect of
// the launcher.
pid_t start_launcher(const std::vector<std::string>& args, const Options& o, int out_fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    // A test runner started in the background may ignore these, and a shell
    // cannot trap what it was started ignoring.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    // The blocked-signal mask survives exec, so a signal blocked in the test runner would
    // otherwise stay blocked in the launcher.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(125);
    // The copy made by dup2 does not carry the close-on-exec flag, so descriptor 1 survives exec
    // although the pipe's own descriptors do not.
    if (out_fd >= 0) dup2(out_fd, 1);
    if (o.extra_fd) dup2(open("/dev/null", O_RDONLY), 7);
    // The group changes first, because after giving up root the process may no longer change it.
    if (o.user && (setgid(*o.user) != 0 || setuid(*o.user) != 0)) _exit(125);
    std::vector<char*> argv{const_cast<char*>(VELMOR_LAUNCHER_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit avoids running the test runner's exit handlers and
    // flushing its copied buffers a second time.
    _exit(126);
  }
  return pid;
}

// Follows the shell's convention for a process ended by a signal: SIGTERM is 15 and gives 143.
int wait_code(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit code, or nullopt (and the process killed) when it does not end.
std::optional<int> wait_code_within(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the process runs. The call that returns the pid also
  // reaps it and fills status, so no second wait may follow on this path.
  if (e2e::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout))
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

struct Ran {
  int code;
  std::string out;
};

// Output is read to its end before the process is waited for; the other way round, a child that
// filled the pipe would block for good. A code of -1 means the pipe could not be made.
Ran run(const std::vector<std::string>& args, const Options& o = {}) {
  int p[2] = {-1, -1};
  if (o.capture_stdout && pipe2(p, O_CLOEXEC) != 0) return {-1, {}};
  const pid_t pid = start_launcher(args, o, p[1]);
  Ran r{0, {}};
  if (o.capture_stdout) {
    // End of file comes once no process holds the write end, so the parent's copy must go before
    // reading starts.
    close(p[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, n);
    close(p[0]);
  }
  r.code = wait_code(pid);
  return r;
}

sockaddr_un address(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // One byte less than the array is copied into a zeroed struct, so the path stays terminated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// A listening socket, standing in for a running instance.
class Listener {
 public:
  // Failures do not throw; they show in ok(). The backlog of 8 lets a client connect, write and
  // leave before receive() is called, which is why tests can run the launcher to its end first.
  explicit Listener(fs::path path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = address(path_);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() {
    if (fd_ >= 0) close(fd_);
    // Closing a Unix socket leaves its file behind, and a later bind to the same path would fail
    // while it exists.
    unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

  // What the next client writes before it closes; nullopt when none comes.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = 10s) {
    // A listening socket polls as readable when a connection is pending. The timeout applies to
    // each wait separately, not to the whole call.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return std::nullopt;
    std::string got;
    char buf[4096];
    pollfd cp{c, POLLIN, 0};
    while (poll(&cp, 1, static_cast<int>(timeout.count())) == 1) {
      const ssize_t n = read(c, buf, sizeof buf);
      // Ends at the client's close or a read error. A client that connected but wrote nothing
      // yields an empty string, which tests tell apart from nullopt.
      if (n <= 0) break;
      got.append(buf, n);
    }
    close(c);
    return got;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool ok_ = false;
};

// Gives each test a fresh folder and a socket path in it. Nothing is bound to that path until the
// test does so itself.
class ProcessModes : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmor-handoff-XXXXXX";
    dir_ = mkdtemp(tmpl);
    sock_ = dir_ / "instance.sock";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, sock_;
};

TEST_F(ProcessModes, PayloadsArriveWhole) {
  // The app must not start while an instance listens.
  const fs::path app = dir_ / "app";
  write_script(app, "touch \"$(dirname \"$0\")/app-started\"\n");
  fs::create_directories(dir_ / "a:");
  std::ofstream(dir_ / "a:" / "b") << "x";
  // The path contains "://" like a URL, yet names the file just written, because repeated slashes
  // in a path count as one. It must therefore be sent as a path.
  const std::string url_like_file = (dir_ / "a://b").string();

  // A handoff text gains just a newline, while --open builds JSON: no argument or an empty one
  // activates, an address with a scheme becomes url, and others become paths. Arguments after the
  // first are dropped.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--handoff", sock_, "raw {\"payload\":1} as given"}, "raw {\"payload\":1} as given\n"},
      {{"--open", sock_, app}, "{\"activate\":true}\n"},
      {{"--open", sock_, app, ""}, "{\"activate\":true}\n"},
      {{"--open", sock_, app, "C:\\x.txt", "ignored"}, "{\"paths\":[\"C:\\\\x.txt\"]}\n"},
      {{"--open", sock_, app, "https://example.com/a?q=\"x\""}, "{\"url\":\"https://example.com/a?q=\\\"x\\\"\"}\n"},
      {{"--open", sock_, app, url_like_file}, "{\"paths\":[\"" + url_like_file + "\"]}\n"},
      {{"--open", sock_, app, "/tmp/tab\there\x01"}, "{\"paths\":[\"/tmp/tab\\there\\u0001\"]}\n"},
  };
  Listener instance(sock_);
  ASSERT_TRUE(instance.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run(c.args).code, 0);
    // The launcher has already exited here, so its message is read from the queued connection.
    EXPECT_EQ(instance.receive(), c.line);
  }
  EXPECT_FALSE(fs::exists(dir_ / "app-started"));
}

TEST_F(ProcessModes, HandoffWithNothingListeningIsNotDelivered) {
  EXPECT_EQ(run({"--handoff", sock_, "x"}).code, 1) << "no socket file";
  { Listener gone(sock_); }
  // A socket file whose listener has gone: connection refused.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = address(sock_);
  // Bound but never listened on: the file exists and connecting to it is refused.
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  close(fd);
  EXPECT_EQ(run({"--handoff", sock_, "x"}).code, 1);
}

TEST_F(ProcessModes, InstanceOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // mkdtemp makes the folder accessible to its owner alone; the other user must be able to create
  // a socket in it.
  fs::permissions(dir_, fs::perms(0777));
  int ready[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t other = fork();
  if (other == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    Listener instance(sock_);
    char c = instance.ok() ? 'y' : 'n';
    // This byte tells the parent that the socket is listening, so the launcher does not run too
    // early.
    if (write(ready[1], &c, 1) != 1) _exit(1);
    std::string r;
    // One round for each of the two launcher runs below. The size is reported, so "0" means
    // connected without data and "none" means no connection came.
    for (int i = 0; i < 2; ++i) {
      const auto got = instance.receive();
      r += got ? std::to_string(got->size()) + " " : "none ";
    }
    if (write(report[1], r.data(), r.size()) < 0) _exit(1);
    // Ends the child before it can go on into the parent's half of the test. The Listener's
    // destructor does not run, so TearDown removes the socket file.
    _exit(0);
  }
  // Without the parent's write ends, the reads below return end of file if the child dies, instead
  // of waiting forever.
  close(ready[1]);
  close(report[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(run({"--handoff", sock_, "secret"}).code, 2);
  EXPECT_EQ(run({"--open", sock_, (dir_ / "app").string(), "/tmp/x"}).code, 2) << "and no app is started";
  char buf[32] = {};
  EXPECT_EQ(std::string(buf, read(report[0], buf, sizeof buf)), "0 0 ") << "nothing written to it";
  close(ready[0]);
  close(report[0]);
  wait_code(other);
}

TEST_F(ProcessModes, SocketThatDeniesAccessIsRefused) {
  Listener instance(sock_);
  ASSERT_TRUE(instance.ok());
  Options o;
  if (geteuid() == 0) {
    // Root passes every permission check: knock as nobody on root's socket.
    fs::permissions(dir_, fs::perms(0755));
    // With the folder open to all and the socket to its owner alone, it is the connection itself
    // that is denied, not the way to it.
    fs::permissions(sock_, fs::perms(0600));
    o.user = 65534;
  } else {
    fs::permissions(sock_, fs::perms::none);
  }
  EXPECT_EQ(run({"--handoff", sock_, "x"}, o).code, 2);
  // nullopt rather than an empty string: no connection was made at all.
  EXPECT_EQ(instance.receive(100ms), std::nullopt);
}

TEST_F(ProcessModes, OpenStartsTheAppInItsFolderAndRetriesUntilItListens) {
  const fs::path folder = dir_ / "my app";
  fs::create_directories(folder);
  // Records its folder, how it was named, its arguments and its process group.
  write_script(folder / "app.sh",
               "{ pwd; echo \"$0\"; echo \"$#\"; echo $$ $(cut -d' ' -f5 /proc/$$/stat); } > started.tmp\n"
               "mv started.tmp started\n");
  // Named relative to the launcher's folder, which is not the app's.
  auto launcher = std::async(std::launch::async, [&] {
    // Runs in another thread because run() blocks until the launcher ends, and the launcher needs
    // the listener that this thread creates later.
    return run({"--open", sock_, "my app/app.sh", "/tmp/doc.txt"}, Options{dir_});
  });
  const auto started = wait_for_file(folder / "started");
  ASSERT_TRUE(started) << "the app was not started";
  // It keeps trying while nothing listens yet.
  EXPECT_EQ(launcher.wait_for(400ms), std::future_status::timeout) << "gave up while nothing listened";
  Listener instance(sock_);
  ASSERT_TRUE(instance.ok());
  EXPECT_EQ(instance.receive(), "{\"paths\":[\"/tmp/doc.txt\"]}\n");
  EXPECT_EQ(launcher.get().code, 0);

  std::stringstream lines(*started);
  std::string pwd, name, argc, ids;
  std::getline(lines, pwd);
  std::getline(lines, name);
  std::getline(lines, argc);
  std::getline(lines, ids);
  EXPECT_EQ(fs::path(pwd), fs::canonical(folder));
  // Compares the files and not the spelling of their paths.
  EXPECT_TRUE(fs::equivalent(name, folder / "app.sh")) << name;
  // The document travels through the socket and is not passed to the app as an argument.
  EXPECT_EQ(argc, "0");
  // The script printed its pid and field 5 of its stat file, the process group; equal numbers mean
  // that it leads the group.
  std::stringstream pid_group(ids);
  std::string pid, group;
  pid_group >> pid >> group;
  EXPECT_EQ(pid, group) << "a process group of its own";
}

TEST_F(ProcessModes, OpenWithAnAppThatCannotStartIsNotDelivered) {
  // A bare name has no folder to start in, even when a program of that name
  // lies in the current folder.
  write_script(dir_ / "bare", "touch started\n");
  EXPECT_EQ(run({"--open", sock_, "bare", "x"}, Options{dir_}).code, 1);
  EXPECT_EQ(run({"--open", sock_, (dir_ / "missing").string()}).code, 1);
  EXPECT_FALSE(fs::exists(dir_ / "started"));
}

TEST_F(ProcessModes, SpawnPassesArgumentsExactlyToADetachedSession) {
  const fs::path child = dir_ / "child.sh";
  // A NUL after each argument keeps empty ones and those with spaces distinct. The ids file is
  // renamed into place last, so once it exists the args file is complete too.
  write_script(child,
               "printf '%s\\0' \"$@\" > \"$(dirname \"$0\")/args\"\n"
               "fd7=no; [ -e /proc/$$/fd/7 ] && fd7=yes\n"
               "echo $$ $(cut -d' ' -f6 /proc/$$/stat) $fd7 $(readlink /proc/$$/fd/1) > \"$(dirname \"$0\")/ids.tmp\"\n"
               "mv \"$(dirname \"$0\")/ids.tmp\" \"$(dirname \"$0\")/ids\"\n");
  // The final "--run" is also a launcher option; after the program's name it must reach the child
  // as plain text.
  const std::vector<std::string> args = {"a b", "q\"uote", "", "back\\slash\\", "tab\there", "'single'", "--run"};
  std::vector<std::string> cmd = {"--spawn", child.string()};
  cmd.insert(cmd.end(), args.begin(), args.end());
  // Captures output and adds descriptor 7, so that the child can report whether it inherited
  // either.
  EXPECT_EQ(run(cmd, Options{{}, true, true}).code, 0);

  const auto ids = wait_for_file(dir_ / "ids");
  ASSERT_TRUE(ids);
  std::string want;
  for (const auto& a : args) want += a + '\0';
  EXPECT_EQ(slurp(dir_ / "args"), want);
  std::stringstream s(*ids);
  std::string pid, session, fd7, out;
  s >> pid >> session >> fd7 >> out;
  // The second number is field 6 of the stat file, the session id, which equals the pid for a
  // session leader.
  EXPECT_EQ(pid, session) << "a session of its own";
  EXPECT_EQ(fd7, "no") << "no descriptor beyond the standard streams";
  EXPECT_EQ(out, "/dev/null") << "our output pipe is not held open by the child";

  // The program is looked up on PATH; one that cannot start is reported.
  EXPECT_EQ(run({"--spawn", "sh", "-c", "touch spawned"}, Options{dir_}).code, 0);
  // The launcher does not wait for a spawned program, so the file may appear after its exit.
  EXPECT_TRUE(wait_for_file(dir_ / "spawned"));
  EXPECT_EQ(run({"--spawn", (dir_ / "missing").string()}).code, 1);
}

TEST_F(ProcessModes, RunPassesTheExitCodeThrough) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      {{"sh", "-c", "exit 7"}, 7, ""},
      {{"sh", "-c", "echo out; echo err >&2"}, 0, "out\n"},  // our own standard streams
      {{"sh", "-c", "[ -e /proc/$$/fd/7 ] && echo inherited"}, 0, "inherited\n"},
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, ""},
      {{(dir_ / "missing").string()}, 127, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> cmd = {"--run"};
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    // Descriptor 7 is offered here as well, but unlike --spawn, --run is expected to hand it on.
    const Ran r = run(cmd, Options{{}, true, true});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ProcessModes, RunEndsWhatTheChildLeftInItsGroup) {
  // Orphans come to this test, so it can see how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path pidfile = dir_ / "leftover";
  // The shell leaves a sleep in the background, records its pid and exits with 3. The leftover
  // must not change that code.
  const Ran r = run({"--run", "sh", "-c", "sleep 300 & echo $! > " + pidfile.string() + "; exit 3"});
  EXPECT_EQ(r.code, 3);
  const pid_t leftover = std::stoi(slurp(pidfile));
  int status = 0;
  pid_t got = 0;
  // Any result but 0 ends the wait, including -1 for an error; the comparison with the pid below
  // tells them apart.
  e2e::eventually([&] { return (got = waitpid(leftover, &status, WNOHANG)) != 0; });
  // Reset before the assertion can return early, so later tests do not adopt orphans.
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(got, leftover);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(ProcessModes, RunPassesTerminationSignalsToTheGroup) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const fs::path ready = dir_ / ("ready" + std::to_string(sig));
    // The trap turns the signal into a code of its own: SIGTERM, 15, gives 55, whereas an
    // untrapped one would show as 143. The ready file is touched after the trap is set, so the
    // signal cannot arrive too soon.
    const std::string script = "trap 'exit " + std::to_string(40 + sig) + "' " + std::to_string(sig) + "; touch " +
                               ready.string() + "; while :; do sleep 0.1; done";
    const pid_t launcher = start_launcher({"--run", "sh", "-c", script}, {}, -1);
    ASSERT_TRUE(wait_for_file(ready));
    kill(launcher, sig);
    // The launcher must pass on the code chosen by the trap; one that does not end in time is
    // killed and yields nullopt, which fails the comparison.
    EXPECT_EQ(wait_code_within(launcher, 10s), 40 + sig);
  }
}

}  // namespace
