// velmor-peer: a backend for people. Starts the launcher on a page, prints
// every event as it arrives ("< "), and sends each line typed on standard
// input as a command.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "velmor/peer.h"

namespace {

using std::chrono::milliseconds;

// The handler does nothing but store the signal number here, which is all that is safe in a signal
// handler; the loop in main() tests it on each pass and does the actual stopping.
volatile sig_atomic_t g_stop_signal = 0;

void on_signal(int sig) { g_stop_signal = sig; }

void usage(std::FILE* out) {
  std::fputs(
      "usage: velmor-peer [options] page [title] [WxH] [version]\n"
      "\n"
      "Starts velmor-launcher on PAGE as its backend, prints every event the\n"
      "launcher sends (\"< \" before it) and sends every line read from standard\n"
      "input as a command (a carriage return before the line feed is dropped).\n"
      "CALL events are answered with RET id 0 null. Lines sent are echoed with\n"
      "\"> \" when standard input is not a terminal. Exits with the launcher's\n"
      "exit code.\n"
      "\n"
      "options:\n"
      "  --launcher PATH   the launcher (default: $VELMOR_LAUNCHER, else the\n"
      "                    velmor-launcher beside this program)\n"
      "  --env NAME=VALUE  set a variable for the launcher (repeatable)\n"
      "  --unset NAME      remove a variable from the launcher's environment\n"
      "  --token T         send T as VELMOR_PIPE_TOKEN (the launcher greets with it)\n"
      "  --script FILE     send the lines of FILE first, then read standard input\n"
      "  --no-auto-ret     leave CALL events unanswered (default: RET id 0 null)\n"
      "  --quit-on-eof     send QUIT at the end of standard input (default: keep\n"
      "                    running until the launcher ends)\n"
      "  -h, --help        this text\n",
      out);
}

// An empty VELMOR_LAUNCHER counts as unset. The last resort is a bare name, which the access()
// check in main() looks up in the working directory, not along PATH.
std::string default_launcher() {
  if (const char* env = std::getenv("VELMOR_LAUNCHER"); env && *env) return env;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return (self.parent_path() / "velmor-launcher").string();
  return "velmor-launcher";
}

struct Args {
  velmor::peer::LaunchOptions launch;
  std::string script;
  bool auto_ret = true;
  bool quit_on_eof = false;
};

// Returns false (after printing why) when the command line is wrong.
bool parse_args(int argc, char** argv, Args& args) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference and steps it, so the loop goes on after the value. The next argument
    // is taken whatever it looks like: "--token --script" makes the token "--script".
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "velmor-peer: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--launcher") {
      const char* v = value("--launcher");
      if (!v) return false;
      args.launch.launcher = v;
    } else if (a == "--env") {
      const char* v = value("--env");
      if (!v) return false;
      const char* eq = std::strchr(v, '=');
      // Splits at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets it to an empty string;
      // "=x" has no name and is refused.
      if (!eq || eq == v) {
        std::fprintf(stderr, "velmor-peer: --env wants NAME=VALUE, not %s\n", v);
        return false;
      }
      args.launch.env.emplace_back(std::string(v, eq), std::string(eq + 1));
    } else if (a == "--unset") {
      const char* v = value("--unset");
      if (!v) return false;
      args.launch.unset_env.emplace_back(v);
    } else if (a == "--token") {
      const char* v = value("--token");
      if (!v) return false;
      args.launch.token = v;
    } else if (a == "--script") {
      const char* v = value("--script");
      if (!v) return false;
      args.script = v;
    } else if (a == "--no-auto-ret") {
      args.auto_ret = false;
    } else if (a == "--quit-on-eof") {
      args.quit_on_eof = true;
    } else if (a == "--") {
      // Runs i up to argc, which ends the outer loop too, so a page or title that begins with '-'
      // can be given after "--".
      for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "velmor-peer: unknown option %s\n", a.c_str());
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) {
    usage(stderr);
    return false;
  }
  args.launch.page = positional[0];
  args.launch.extra_args.assign(positional.begin() + 1, positional.end());
  // An explicit --launcher wins over the environment; an empty one falls back to the default as if
  // it had not been given.
  if (args.launch.launcher.empty()) args.launch.launcher = default_launcher();
  args.launch.capture_stderr = false;  // people want to see it as it comes
  return true;
}

// Holds commands back until the launcher has connected and prints both directions. It keeps only a
// reference, so the backend must outlive it.
class Session {
 public:
  Session(velmor::peer::Backend& backend, bool echo) : backend_(backend), echo_(echo) {}

  // A line that could not be sent is reported and not tried again, because flush() empties the
  // queue whatever the result.
  void send(const std::string& line) {
    if (echo_) print("> ", line);
    if (!backend_.send(line)) std::fprintf(stderr, "velmor-peer: could not send: %s\n", line.c_str());
  }

  // Queues a command; everything queued goes out once the launcher is
  // connected.
  void queue(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending_.push_back(std::move(line));
    flush();
  }

  // Sends in the order queued, so script lines stay ahead of typed ones. Before the connection it
  // leaves the queue alone; main() calls it again once accept() succeeds.
  void flush() {
    if (!backend_.connected()) return;
    for (const auto& l : pending_) send(l);
    pending_.clear();
  }

  void drain_events() {
    while (auto ev = backend_.next_event(milliseconds(0))) print("< ", *ev);
  }

  // Writes by length, so a zero byte inside a line does not cut it short, and flushes each line so
  // that a reader on a pipe sees it at once.
  static void print(const char* prefix, const std::string& line) {
    std::fwrite(prefix, 1, std::strlen(prefix), stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  velmor::peer::Backend& backend_;
  bool echo_;
  std::vector<std::string> pending_;
};

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse_args(argc, argv, args)) return 2;

  if (::access(args.launch.launcher.c_str(), X_OK) != 0) {
    std::fprintf(stderr,
                 "velmor-peer: no launcher at %s (%s)\n"
                 "velmor-peer: build it with scripts/setup.sh, or pass --launcher PATH or set "
                 "VELMOR_LAUNCHER\n",
                 args.launch.launcher.c_str(), std::strerror(errno));
    return 127;
  }

  std::vector<std::string> script_lines;
  if (!args.script.empty()) {
    std::ifstream in(args.script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "velmor-peer: cannot read %s\n", args.script.c_str());
      return 2;
    }
    for (std::string l; std::getline(in, l);) script_lines.push_back(l);
  }

  // Set before the launcher starts, so a signal that arrives during the start is remembered and
  // acted on in the first pass of the loop.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  // An optional lets the constructor run inside the try block while the backend lives on until
  // main() returns, as the session needs.
  std::optional<velmor::peer::Backend> backend;
  try {
    backend.emplace(args.launch);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 127;
  }
  if (args.auto_ret) {
    backend->on_call([](std::string_view, std::string_view) {
      return std::optional<std::pair<int, std::string>>({0, "null"});
    });
  }

  Session session(*backend, !::isatty(0));
  for (auto& l : script_lines) session.queue(std::move(l));

  bool stdin_open = true;
  std::string stdin_buf;
  for (;;) {
    // Follows the shell's convention for signals: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    if (g_stop_signal) {
      std::fprintf(stderr, "velmor-peer: stopped by signal %d\n", static_cast<int>(g_stop_signal));
      return 128 + g_stop_signal;
    }
    pollfd fds[2];
    nfds_t n = 0;
    int sock = backend->at_eof() ? -1 : backend->poll_fd();
    if (sock >= 0) fds[n++] = {sock, POLLIN, 0};
    // Standard input's place in fds depends on whether the socket was added: 1 with it, 0 without.
    // It stays -1 once input has ended.
    int stdin_slot = -1;
    if (stdin_open) {
      stdin_slot = static_cast<int>(n);
      fds[n++] = {0, POLLIN, 0};
    }
    // The 100 ms limit keeps the checks for a connection, an exit and a signal going when no
    // descriptor is ready. An interrupted poll falls through with r at -1, so revents is not read
    // below.
    int r = ::poll(fds, n, 100);
    if (r < 0 && errno != EINTR) {
      std::perror("velmor-peer: poll");
      return 1;
    }

    if (!backend->connected() && backend->accept(milliseconds(0))) session.flush();
    if (backend->connected()) session.drain_events();

    // A closed pipe can report POLLHUP without POLLIN; reading then returns 0, which is how the
    // end of input is noticed.
    if (r > 0 && stdin_slot >= 0 && (fds[stdin_slot].revents & (POLLIN | POLLHUP | POLLERR))) {
      char chunk[65536];
      ssize_t got = ::read(0, chunk, sizeof chunk);
      if (got > 0) {
        stdin_buf.append(chunk, static_cast<std::size_t>(got));
        std::size_t pos;
        // One read may hold several lines or part of one: "a\nb" queues "a" and keeps "b" until
        // its line feed arrives.
        while ((pos = stdin_buf.find('\n')) != std::string::npos) {
          session.queue(stdin_buf.substr(0, pos));
          stdin_buf.erase(0, pos + 1);
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // Takes standard input out of the poll set, since a descriptor at its end is ready at once
        // every time and the loop would spin. A last line without a line feed is queued before any
        // QUIT, so it is still sent.
        stdin_open = false;
        if (!stdin_buf.empty()) session.queue(std::move(stdin_buf));
        stdin_buf.clear();
        if (args.quit_on_eof) session.queue("QUIT");
      }
    }

    if (auto code = backend->wait_exit(milliseconds(0))) {
      // Events may have arrived between the drain above and the exit, so they are printed before
      // the exit code is passed on.
      if (backend->connected()) session.drain_events();
      return *code;
    }
    if (backend->at_eof()) {
      // The launcher closed its end; it is on its way out.
      auto code = backend->wait_exit(milliseconds(10000));
      if (!code) {
        std::fprintf(stderr, "velmor-peer: the launcher closed the socket but did not exit\n");
        return 1;
      }
      return *code;
    }
  }
}
