// velmor-demo: starts the launcher on the demo page and serves the page as
// its backend. Ends the launcher with QUIT on SIGINT, SIGTERM or SIGHUP, and
// ends itself when the launcher exits (the window was closed).

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "backend.h"
#include "velmor/peer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds the number of the last signal, 0 while none has come. The handler only stores it, because
// little else may be done inside a signal handler; main's loop does the actual stopping.
volatile sig_atomic_t g_signal = 0;
void on_signal(int sig) { g_signal = sig; }

// The defaults apply unless parse_args overwrites them. An empty launcher means "not named on the
// command line" and is filled in at the end of parse_args.
struct Options {
  fs::path page_dir = VELMOR_DEMO_PAGE_DIR;
  std::string launcher;
  std::string size = "1120x760";
  std::chrono::milliseconds tick{2000};
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: velmor-demo [options]\n"
      "\n"
      "Opens the velmor demo application: starts velmor-launcher on the demo\n"
      "page and answers the page's calls. Settings are kept in\n"
      "$XDG_CONFIG_HOME/velmor-demo/store.json (~/.config when unset).\n"
      "\n"
      "options:\n"
      "  --page DIR        the page folder (default: " VELMOR_DEMO_PAGE_DIR ")\n"
      "  --launcher PATH   the launcher (default: $VELMOR_LAUNCHER, else\n"
      "                    " VELMOR_DEMO_LAUNCHER ")\n"
      "  --size WxH        the window's size (default: 1120x760)\n"
      "  --tick MS         milliseconds between two tick events (default: 2000)\n"
      "  -h, --help        this text\n",
      out);
}

// Returns false after printing the reason, and main then exits with 2. Help ends the process here
// with 0. When an option is repeated, the last one wins.
bool parse_args(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Takes the next argument and moves i onto it, so the loop does not read it again as an
    // option. Without a next argument i stays put, and the message names the option itself.
    auto value = [&]() -> const char* {
      if (i + 1 < argc) return argv[++i];
      std::fprintf(stderr, "velmor-demo: %s needs a value\n", argv[i]);
      return nullptr;
    };
    if (a == "-h" || a == "--help") {
      usage(stdout);
      std::exit(0);
    }
    const char* v = nullptr;
    // The value is fetched once, here, because each call of value() advances i. The assignments
    // below can then rely on v not being null.
    if (a == "--page" || a == "--launcher" || a == "--size" || a == "--tick") {
      if (!(v = value())) return false;
    } else {
      std::fprintf(stderr, "velmor-demo: unknown argument %s\n", argv[i]);
      usage(stderr);
      return false;
    }
    if (a == "--page") o.page_dir = v;
    if (a == "--launcher") o.launcher = v;
    if (a == "--size") o.size = v;
    if (a == "--tick") {
      char* end = nullptr;
      long ms = std::strtol(v, &end, 10);
      // The end pointer must reach the terminator, so "2000ms" is refused at the "m" instead of
      // being read as 2000. The lower bound also catches zero and negative numbers.
      if (*v == '\0' || *end != '\0' || ms < 100) {
        std::fprintf(stderr, "velmor-demo: --tick wants milliseconds, at least 100\n");
        return false;
      }
      o.tick = std::chrono::milliseconds(ms);
    }
  }
  if (o.launcher.empty()) {
    const char* env = std::getenv("VELMOR_LAUNCHER");
    // A variable that is set but empty counts as unset.
    o.launcher = env && *env ? env : VELMOR_DEMO_LAUNCHER;
  }
  return true;
}

// A relative path in either variable is passed over, so the settings never depend on the directory
// the program was started in. With nothing usable the result is nullopt, and main exits with 2.
std::optional<fs::path> store_file() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return fs::path(x) / "velmor-demo" / "store.json";
  if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h) / ".config" / "velmor-demo" / "store.json";
  return std::nullopt;
}

// Sends QUIT and gives the launcher a moment to go; then it is stopped. A
// launcher that has not connected yet cannot hear QUIT.
int stop_launcher(velmor::peer::Backend& backend) {
  // At most about six seconds pass here: five for a launcher that took QUIT, then one after the
  // kill. If no exit code arrives even then, 1 is returned.
  if (backend.connected() && backend.send("QUIT")) {
    if (auto code = backend.wait_exit(5s)) return *code;
  }
  backend.kill();
  return backend.wait_exit(1s).value_or(1);
}

}  // namespace

// Exits with 2 for bad arguments, a missing page or no place for settings, with 127 when the
// launcher cannot be started, and otherwise with the code the launcher ended with.
int main(int argc, char** argv) {
  Options opt;
  if (!parse_args(argc, argv, opt)) return 2;

  std::error_code ec;
  // On failure page_dir is empty, so the message prints the folder as it was given.
  fs::path page_dir = fs::canonical(opt.page_dir, ec);
  if (ec || !fs::is_regular_file(page_dir / "index.html")) {
    std::fprintf(stderr, "velmor-demo: no index.html in %s\n", opt.page_dir.c_str());
    return 2;
  }
  if (::access(opt.launcher.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "velmor-demo: no launcher at %s (%s); build it with scripts/setup.sh\n",
                 opt.launcher.c_str(), std::strerror(errno));
    return 127;
  }
  auto store = store_file();
  if (!store) {
    std::fprintf(stderr, "velmor-demo: neither XDG_CONFIG_HOME nor HOME is an absolute path\n");
    return 2;
  }

  demo::Config config;
  config.version = VELMOR_DEMO_VERSION;
  config.framework_version = VELMOR_FRAMEWORK_VERSION;
  config.page_dir = page_dir;
  config.store_file = *store;
  // Declared before the backend and so destroyed after it: the call handler given to the backend
  // holds a reference to app.
  demo::DemoBackend app(config, std::cout);
  if (auto note = app.load(); !note.empty()) std::fprintf(stderr, "velmor-demo: %s\n", note.c_str());

  // The signals stay blocked except inside ppoll, so none slips in between
  // the check and the wait.
  sigset_t stop_set, wait_mask;
  sigemptyset(&stop_set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_set, s);
  // wait_mask receives the mask from before the block. The three signals are then taken out of it,
  // so ppoll lets them in even if the parent process had them blocked.
  sigprocmask(SIG_BLOCK, &stop_set, &wait_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&wait_mask, s);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);

  velmor::peer::LaunchOptions launch;
  launch.launcher = opt.launcher;
  launch.page = (page_dir / "index.html").string();
  launch.extra_args = {config.name, opt.size, config.version};
  launch.capture_stderr = false;
  // The Web card's popups open as windows of their own.
  if (!std::getenv("VELMOR_POPUPS")) launch.env.emplace_back("VELMOR_POPUPS", "window");
  launch.keep_history = false;  // runs for as long as the user likes
  std::optional<velmor::peer::Backend> backend;
  try {
    backend.emplace(launch);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmor-demo: %s\n", e.what());
    return 127;
  }
  backend->on_call([&app](std::string_view id, std::string_view params) { return app.answer_call(id, params); });
  std::cout << "demo: serving " << page_dir.string() << ", settings in " << store->string() << std::endl;

  auto next_tick = Clock::now() + opt.tick;
  // -1 means that no exit code has been collected yet. The paths that call stop_launcher set it,
  // and the wait after the loop is then skipped.
  int code = -1;
  bool input_set_up = false;
  for (;;) {
    if (g_signal) {
      std::cout << "demo: stopping (" << strsignal(g_signal) << ")" << std::endl;
      code = stop_launcher(*backend);
      break;
    }

    auto now = Clock::now();
    if (now >= next_tick) {
      app.tick();
      // Counted from now and not from the missed deadline, so a long pause is followed by one tick
      // and not by a burst of them.
      next_tick = now + opt.tick;
    }
    // Before the launcher connects the listening socket is polled, so a
    // launcher that dies early is noticed within this bound.
    auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now), 500ms);
    // ppoll wants seconds and nanoseconds apart: 500 ms becomes 0 s and 500000000 ns.
    timespec ts{static_cast<time_t>(wait.count() / 1000), static_cast<long>(wait.count() % 1000) * 1000000};
    // poll ignores a negative descriptor, so at end of input only the timeout or a signal ends the
    // wait.
    pollfd pfd{backend->at_eof() ? -1 : backend->poll_fd(), POLLIN, 0};
    // EINTR is no failure: a signal arrived, and the next pass sees it in g_signal.
    if (::ppoll(&pfd, 1, &ts, &wait_mask) < 0 && errno != EINTR) {
      std::perror("velmor-demo: ppoll");
      code = stop_launcher(*backend);
      break;
    }

    if (!backend->connected()) backend->accept(0ms);
    // Done once per run, as soon as there is a connection. The menu lines it queues go out in the
    // loop below, in this same pass.
    if (backend->connected() && !input_set_up) {
      input_set_up = true;
      app.set_up_input();
    }
    // Sending may buffer incoming lines, so read again until nothing is
    // left to send.
    for (;;) {
      if (backend->connected()) {
        // CALL lines are answered inside next_event (on_call).
        while (auto line = backend->next_event(0ms)) {
          if (!line->starts_with("CALL ")) app.on_event(*line);
        }
      }
      // Handling an event may queue lines, and sending those may bring in new events. The loop
      // ends only when a round of events has left the outbox empty.
      auto out = app.take_outgoing();
      if (out.empty()) break;
      for (const auto& l : out) backend->send(l);
    }

    if (backend->at_eof() || backend->wait_exit(0ms)) break;
  }

  // The loop ended because the connection closed or the process exited. A launcher that closed its
  // connection gets five seconds to finish before it is killed.
  if (code < 0) {
    if (auto c = backend->wait_exit(5s)) {
      code = *c;
    } else {
      backend->kill();
      code = backend->wait_exit(1s).value_or(1);
    }
  }
  std::cout << "demo: the launcher exited with " << code << std::endl;
  return code;
}
