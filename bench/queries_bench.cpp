// GET round trips: the median of 1 000 for screens, win and clipboard (a
// short text on the clipboard), and what the launcher adds to a 10 MB text
// paste over a bare X client doing the conversion itself (xclip -o: the
// selection owner, one UTF8_STRING conversion by INCR, its own start-up
// included), median of 5 each.
//
// Run inside a desktop session: tests/session.sh build/bench/queries_bench
// (it writes the session's clipboard).
#include <signal.h>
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

}  // namespace

int main() {
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = "about:blank";
  o.keep_history = false;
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

  pid_t holder = hold_clipboard(small);
  int seq = 0;
  std::printf("GET round trip, median of 1000:\n");
  for (const char* q : {"screens", "win", "clipboard"}) {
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
