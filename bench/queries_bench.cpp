// GET round trips: 1 000 GET win and 1 000 GET screens in a row, against a
// bare GTK/GDK program answering the same lines with the same values read
// straight from GDK over the same kind of socket (bench/baseline/
// queries_baseline.cpp), in alternating rounds, median of 5 (goal: at most
// 1.5 times); the median of 1 000 clipboard round trips (a short text on the
// clipboard); and what the launcher adds to a 10 MB text paste over a bare X
// client doing the conversion itself (xclip -o: the selection owner, one
// UTF8_STRING conversion by INCR, its own start-up included), median of 5.
//
// Run inside a desktop session: tests/session.sh build/bench/queries_bench
// (it writes the session's clipboard).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "velmor/peer.h"

#include "bench_util.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

using bench::sh;

// xclip serving `file` as UTF8_STRING until it is killed; its pid.
pid_t hold_clipboard(const std::string& file) {
  std::string pid = sh("sh -c 'xclip -selection clipboard -t UTF8_STRING -i -quiet " + file +
                       " >/dev/null 2>&1 & echo $!'");
  std::this_thread::sleep_for(300ms);
  return static_cast<pid_t>(std::atol(pid.c_str()));
}

// Microseconds for one GET round trip.
double round_trip(velmor::peer::Backend& b, const std::string& query, int i) {
  std::string id = "b" + std::to_string(i);
  auto t0 = Clock::now();
  b.send("GET " + id + " " + query);
  if (!b.wait_for("GOT " + id + " ", 30s)) std::fprintf(stderr, "no answer to GET %s\n", query.c_str());
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The bare GTK/GDK answerer, its socket on file descriptor 3.
class Bare {
 public:
  Bare() {
    int sv[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(sv[1], 3);
      ::dup2(out[1], 1);
      ::execl(VELMOR_QUERIES_BASELINE_PATH, VELMOR_QUERIES_BASELINE_PATH, nullptr);
      ::_exit(127);
    }
    ::close(sv[1]);
    ::close(out[1]);
    fd_ = sv[0];
    out_ = out[0];
  }
  ~Bare() {
    if (fd_ >= 0) ::close(fd_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // True once its window is shown.
  bool ready() {
    std::string got;
    char c;
    pollfd p{out_, POLLIN, 0};
    while (got.find("READY\n") == std::string::npos) {
      if (::poll(&p, 1, 30000) <= 0 || ::read(out_, &c, 1) != 1) return false;
      got.push_back(c);
    }
    return true;
  }
  // One GET round trip: the line sent, its GOT line read whole.
  bool ask(const std::string& id, const std::string& query) {
    std::string line = "GET " + id + " " + query + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    const std::string want = "GOT " + id + " ";
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        bool ok = buf_.compare(0, want.size(), want) == 0;
        buf_.erase(0, nl + 1);
        if (ok) return true;
        continue;
      }
      char chunk[65536];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1, out_ = -1;
  std::string buf_;
};

}  // namespace

int main() {
  velmor::peer::LaunchOptions o = bench::launch_options();
  velmor::peer::Backend b(o);
  if (!b.wait_for("SYS theme", 30s)) {
    std::fprintf(stderr, "the launcher did not start\n");
    return 1;
  }
  char dir[] = "/tmp/velmor-queries-bench-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string small = std::string(dir) + "/small.txt", big = std::string(dir) + "/big.txt";
  std::ofstream(small) << "a short text";
  {
    std::string text(10 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < text.size(); i += 80) text[i] = '\n';
    std::ofstream(big, std::ios::binary) << text;
  }

  Bare gdk;
  if (!gdk.ready()) {
    std::fprintf(stderr, "the bare GTK program did not start\n");
    return 1;
  }
  int seq = 0;
  // Alternating rounds of 1 000 in a row, milliseconds per round.
  constexpr int kRounds = 5, kInRow = 1000;
  std::printf("1 000 GET in a row, launcher against bare GTK/GDK reading the same values "
              "(median of %d alternating rounds, spread in brackets; goal <= 1.5x):\n", kRounds);
  for (const char* q : {"win", "screens"}) {
    std::vector<double> launcher_ms, bare_ms;
    for (int r = 0; r < kRounds; ++r) {
      auto t0 = Clock::now();
      for (int i = 0; i < kInRow; ++i) round_trip(b, q, ++seq);
      launcher_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      t0 = Clock::now();
      for (int i = 0; i < kInRow; ++i) {
        if (!gdk.ask("b" + std::to_string(++seq), q)) std::fprintf(stderr, "no bare answer to GET %s\n", q);
      }
      bare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) ratios.push_back(launcher_ms[r] / bare_ms[r]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("  %-8s launcher %7.1f ms, bare %7.1f ms: %.2fx [%.2f-%.2f]\n", q, median(launcher_ms),
                median(bare_ms), median(launcher_ms) / median(bare_ms), ratios.front(), ratios.back());
  }

  pid_t holder = hold_clipboard(small);
  std::printf("GET round trip, median of 1000:\n");
  for (const char* q : {"clipboard"}) {
    std::vector<double> t;
    for (int i = 0; i < 1000; ++i) t.push_back(round_trip(b, q, ++seq));
    std::printf("  %-10s %8.1f us\n", q, median(t));
  }
  ::kill(holder, SIGKILL);

  holder = hold_clipboard(big);
  std::vector<double> launcher, bare;
  for (int i = 0; i < 5; ++i) {
    launcher.push_back(round_trip(b, "clipboard", ++seq) / 1000.0);
    auto t0 = Clock::now();
    sh("xclip -selection clipboard -o -t UTF8_STRING > /dev/null");
    bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  ::kill(holder, SIGKILL);
  std::printf("10 MB text paste, median of 5:\n  launcher GET clipboard %8.1f ms\n  bare xclip -o          %8.1f ms\n"
              "  added by the launcher  %8.1f ms\n",
              median(launcher), median(bare), median(launcher) - median(bare));
  sh(std::string("rm -rf ") + dir);
  return 0;
}
