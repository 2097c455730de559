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

#include "desktop_services.h"
#include "desktop_util.h"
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
  // If the pipe or the fork fails, the object still exists but started() is false. A demo that
  // cannot be executed is different: started() is true, the child exits with 126, and the first
  // wait sees the end of its output.
  explicit DemoProcess(const fs::path& config_home, std::vector<std::pair<std::string, std::string>> env = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The demo binary is looked up in the launcher's own directory, so both must be built into the
    // same place.
    std::string demo = (fs::path(VELMOR_LAUNCHER_PATH).parent_path() / "velmor-demo").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
      // Applied after XDG_CONFIG_HOME, so an entry of that name in env would replace config_home.
      for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      ::execl(demo.c_str(), demo.c_str(), "--launcher", VELMOR_LAUNCHER_PATH, "--tick", "300", nullptr);
      ::_exit(126);
    }
    ::close(fds[1]);
    // End of file arrives only when every write end is closed, which is why the parent gives up
    // its own copy first.
    out_ = fds[0];
  }
  ~DemoProcess() {
    // Once stop() has reaped the child, its pid may belong to another process, so it must not be
    // signalled again.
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
    // One deadline for the whole call: a demo that keeps printing other lines cannot extend the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Lines already buffered are examined before reading more. With "a\nb\nc\n" buffered and the
      // prefix "b", a and b move to lines_ and "c\n" stays for the next call. A line passed over
      // is never matched by a later wait, so waits must follow the order of the output.
      for (std::size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
        lines_.push_back(buf_.substr(0, nl));
        buf_.erase(0, nl + 1);
        if (lines_.back().starts_with(prefix)) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{out_, POLLIN, 0};
      // A time-out or an interrupted poll goes round again, and the deadline check above decides
      // whether to give up.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Asks the demo to end and gives its exit code, or nothing if it is still running after the
  // time-out; the destructor then kills it.
  std::optional<int> stop(std::chrono::milliseconds timeout) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!e2e::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return std::nullopt;
    exited_ = true;
    // A death by signal is reported as a shell does: SIGKILL (9) gives 137, which cannot pass for
    // a clean 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool started() const { return pid_ > 0 && out_ >= 0; }
  const std::vector<std::string>& lines() const { return lines_; }
  // Holds just the lines that wait_for_line has consumed, not what is still in the pipe.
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
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/velmor-demo-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path home = tmpl;
  fs::path store = home / "velmor-demo" / "store.json";
  fs::create_directories(store.parent_path());
  // The temporary stream closes at the end of this statement, so the seed is on disk before the
  // demo starts.
  std::ofstream(store) << R"({"launches":41,"kept":"yes"})";

  {
    DemoProcess demo(home);
    ASSERT_TRUE(demo.started());
    // The page reports ready once every card has its answers, the events
    // card included (it waits for a tick pushed with EVAL).
    ASSERT_TRUE(demo.wait_for_line("demo: page ready", 90s)) << demo.transcript();
    // The wait matches a prefix only; comparing the whole line fails the test if anything follows
    // "ready".
    EXPECT_EQ(demo.lines().back(), "demo: page ready") << "a card failed:\n" << demo.transcript();

    // Each must appear as a complete line, in any order, before the ready line.
    for (const char* line : {"demo: call client.hello", "demo: call client.capabilities", "demo: call app.info",
                             "demo: call system.info", "demo: call theme.get", "demo: call store.get",
                             "demo: call store.set", "demo: call store.all", "demo: call fetch",
                             "demo: call app.screens", "demo: call services.voices", "demo: call clip.changeCount",
                             "demo: call clip.watch",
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
    // The pipe keeps what was written before the exit, so this last line can still be read after
    // the process has been reaped.
    EXPECT_TRUE(demo.wait_for_line("demo: the launcher exited with 0", 1s)) << demo.transcript();
  }

  std::ifstream in(store);
  std::stringstream text;
  text << in.rdbuf();
  auto saved = Json::parse(text.str());
  ASSERT_TRUE(saved) << text.str();
  // The seeded 41 plus this one launch; the unrelated key "kept" must survive the rewrite.
  EXPECT_EQ((*saved)["launches"].as_number(), 42);
  EXPECT_EQ((*saved)["kept"].as_string(), "yes");
  EXPECT_TRUE((*saved)["lastLaunch"].is_string()) << text.str();
  fs::remove_all(home);
}

// The demo's menu bar, context menu, tray icon and hotkey, used as a person
// would on a desktop of the test's own with a panel that shows tray items.
TEST(Demo, MenusTrayAndHotkeyReachTheBackend) {
  char tmpl[] = "/tmp/velmor-demo-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path home = tmpl;
  e2e::PrivateDesktop desk;
  e2e::PrivateBus bus;
  e2e::Child panel({VELMOR_TEST_PANEL_PATH}, {{"DISPLAY", desk.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_EQ(panel.read_line(), "ready");
  // The demo is started only after the panel has acknowledged this command.
  panel.write_line("watcher");
  ASSERT_EQ(panel.read_line(), "ok");
  {
    DemoProcess demo(home, {{"DISPLAY", desk.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(demo.wait_for_line("demo: page ready", 90s)) << demo.transcript();
    // The transcript ends at the ready line here, so the hotkey must have been registered before
    // it.
    ASSERT_NE(demo.transcript().find("demo: hotkey ctrl+alt+v registered"), std::string::npos) << demo.transcript();
    std::string win = desk.window("velmor demo");
    ASSERT_FALSE(win.empty());
    desk.x("xdotool windowactivate --sync " + win);
    ASSERT_TRUE(desk.eventually([&] { return desk.active(win); }));

    // The menu bar's accelerator and the page's context menu.
    desk.x("xdotool key --clearmodifiers ctrl+shift+p");
    EXPECT_TRUE(demo.wait_for_line("demo: menu view.ping", 10s)) << demo.transcript();
    const long no_menu = desk.shown_windows();
    // Moves the pointer to a place inside the demo's window, clicks, and takes one more visible
    // window than before as proof of a menu.
    auto menu_opens = [&](const std::string& at_and_click) {
      const long before = desk.shown_windows();
      desk.x("xdotool mousemove --sync --window " + win + " " + at_and_click);
      return desk.eventually([&] { return desk.shown_windows() > before; });
    };
    EXPECT_TRUE(menu_opens("300 300 click 3")) << "no context menu";
    desk.x("xdotool key Down Return");
    EXPECT_TRUE(demo.wait_for_line("demo: context ctx.hello", 10s)) << demo.transcript();
    // The count has to fall back first: a menu still closing would be included in the next
    // `before`, and the new one might then not raise it.
    EXPECT_TRUE(desk.eventually([&] { return desk.shown_windows() == no_menu; })) << "the context menu stayed";
    EXPECT_TRUE(menu_opens("20 10 click 1")) << "no menu from the bar";
    desk.x("xdotool key Escape");

    // The tray menu as the panel shows it, and a click in it.
    auto run = [&](const std::string& command) {
      // Skips other output until a line starting with ok or error; an empty line, which read_line
      // also gives on time-out, ends the loop too.
      panel.write_line(command);
      std::string l;
      do l = panel.read_line();
      while (!l.empty() && !l.starts_with("ok") && !l.starts_with("error"));
      return l;
    };
    EXPECT_EQ(run("layout"), "ok Show the window|Ping|-|Quit");
    EXPECT_EQ(run("click Ping"), "ok");
    EXPECT_TRUE(demo.wait_for_line("demo: tray tray.ping", 10s)) << demo.transcript();

    // The hotkey while another application has the focus.
    e2e::Child other({"xmessage", "-title", "velmor-demo-other", "other"}, {{"DISPLAY", desk.display()}});
    // With the focus on this window, the key press below can reach the demo only as a global
    // hotkey.
    std::string w = desk.window("velmor-demo-other");
    desk.x("xdotool windowactivate --sync " + w);
    ASSERT_TRUE(desk.eventually([&] { return desk.active(w); }));
    desk.x("xdotool key --clearmodifiers ctrl+alt+v");
    EXPECT_TRUE(demo.wait_for_line("demo: hotkey demo.hotkey", 10s)) << demo.transcript();
    EXPECT_EQ(demo.stop(15s), 0);
  }
  fs::remove_all(home);
}
