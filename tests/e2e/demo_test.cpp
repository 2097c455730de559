// The demo application end to end: the real velmor-demo backend starts the
// real launcher on the demo page, and the page's calls come back to it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "velmor/json.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmor::peer::Json;

namespace {

// velmor-demo with its standard output on a pipe; killed if still running
// at the end.
class DemoProcess {
 public:
  explicit DemoProcess(const fs::path& config_home) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::string demo = (fs::path(VELMOR_LAUNCHER_PATH).parent_path() / "velmor-demo").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
      ::execl(demo.c_str(), demo.c_str(), "--launcher", VELMOR_LAUNCHER_PATH, "--tick", "300", nullptr);
      ::_exit(126);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~DemoProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;

  // Reads lines until one begins with `prefix`; false on time-out or end.
  bool wait_for_line(std::string_view prefix, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (std::size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
        lines_.push_back(buf_.substr(0, nl));
        buf_.erase(0, nl + 1);
        if (lines_.back().starts_with(prefix)) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::optional<int> stop(std::chrono::milliseconds timeout) {
    ::kill(pid_, SIGTERM);
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  bool started() const { return pid_ > 0 && out_ >= 0; }
  const std::vector<std::string>& lines() const { return lines_; }
  std::string transcript() const {
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string buf_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(Demo, PageCallsReachTheBackendAndTheStoreIsWritten) {
  char tmpl[] = "/tmp/velmor-demo-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path home = tmpl;
  fs::path store = home / "velmor-demo" / "store.json";
  fs::create_directories(store.parent_path());
  std::ofstream(store) << R"({"launches":41,"kept":"yes"})";

  {
    DemoProcess demo(home);
    ASSERT_TRUE(demo.started());
    // The page reports ready once every card has its answers, the events
    // card included (it waits for a tick pushed with EVAL).
    ASSERT_TRUE(demo.wait_for_line("demo: page ready", 90s)) << demo.transcript();
    EXPECT_EQ(demo.lines().back(), "demo: page ready") << "a card failed:\n" << demo.transcript();

    for (const char* line : {"demo: call client.hello", "demo: call client.capabilities", "demo: call app.info",
                             "demo: call system.info", "demo: call theme.get", "demo: call store.get",
                             "demo: call store.set", "demo: call store.all", "demo: call fetch",
                             "demo: call app.screens",
                             "page info: demo page started in window main"}) {
      EXPECT_NE(std::find(demo.lines().begin(), demo.lines().end(), line), demo.lines().end())
          << line << "\n" << demo.transcript();
    }
    EXPECT_EQ(std::count_if(demo.lines().begin(), demo.lines().end(),
                            [](const std::string& l) { return l.starts_with("demo: refused") ||
                                                              l.starts_with("demo: no handler"); }),
              0)
        << demo.transcript();

    EXPECT_EQ(demo.stop(15s), 0);
    EXPECT_TRUE(demo.wait_for_line("demo: the launcher exited with 0", 1s)) << demo.transcript();
  }

  std::ifstream in(store);
  std::stringstream text;
  text << in.rdbuf();
  auto saved = Json::parse(text.str());
  ASSERT_TRUE(saved) << text.str();
  EXPECT_EQ((*saved)["launches"].as_number(), 42);
  EXPECT_EQ((*saved)["kept"].as_string(), "yes");
  EXPECT_TRUE((*saved)["lastLaunch"].is_string()) << text.str();
  fs::remove_all(home);
}
