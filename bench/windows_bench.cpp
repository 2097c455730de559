// Fifty secondary windows with pages, opened one after another and then
// closed: the time from WINOPEN to each page's first call, and the resident
// memory of the launcher and its web processes per window, against the same
// fifty windows opened by the bare WebKitGTK baseline (bench/baseline) in
// the same run. After closing them all, the launcher's own memory should be
// back within 10 % of where it started.
//
// Then 200 windows opened and closed one at a time (each closed once its
// page has called), by the launcher and by the bare baseline: the memory
// each process keeps per cycle from the 20th cycle to the 200th, so that
// what the first windows leave in caches does not count. The bare program
// keeps what WebKitGTK keeps per web view; the launcher should keep no more.
//
// Run inside a desktop session: tests/session.sh build/bench/windows_bench
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "baseline/child.h"
#include "bench_util.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWindows = 50;
constexpr int kRuns = 2;
const std::string& kPage = bench::kBlankPage;

using bench::Memory;
using bench::memory_of;

struct Figures {
  std::vector<double> open_ms;
  Memory before, opened, closed;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Lets the processes settle before memory is read.
void settle() { std::this_thread::sleep_for(2s); }

Figures run_launcher() {
  velmor::peer::LaunchOptions o = bench::launch_options(kPage);
  velmor::peer::Backend b(o);
  b.on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
  Figures f;
  b.wait_for("CALL ", 60s);  // the main page is up
  settle();
  f.before = memory_of(b.pid());
  for (int i = 0; i < kWindows; ++i) {
    std::string id = "w" + std::to_string(i);
    auto t0 = Clock::now();
    b.send("WINOPEN " + id + "\t" + kPage);
    if (!b.wait_for("CALL " + id + ":", 60s)) break;
    f.open_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  settle();
  f.opened = memory_of(b.pid());
  for (int i = 0; i < kWindows; ++i) b.send("WINCLOSE w" + std::to_string(i));
  for (int closed = 0; closed < kWindows && b.wait_for("WINCLOSED ", 30s);) ++closed;
  settle();
  f.closed = memory_of(b.pid());
  b.send("QUIT");
  b.wait_exit(20s);
  return f;
}

Figures run_baseline() {
  bench::Child c({VELMOR_BASELINE_PATH, "windows", std::to_string(kWindows), kPage});
  Figures f;
  settle();
  f.before = memory_of(c.pid());
  while (auto line = c.line(120s)) {
    if (line->rfind("OPEN ", 0) == 0) f.open_ms.push_back(std::stod(line->substr(5)) / 1000.0);
    if (*line == "OPENED") break;
  }
  settle();
  f.opened = memory_of(c.pid());
  ::kill(c.pid(), SIGUSR2);
  while (auto line = c.line(60s)) {
    if (*line == "CLOSED") break;
  }
  settle();
  f.closed = memory_of(c.pid());
  return f;
}

// --- open/close cycles ---

constexpr int kCycleRound = 20;
constexpr int kCycles = 200;

// A process's anonymous memory (its heaps) and resident size, in kB.
struct Kept {
  long anon_kb = 0, rss_kb = 0;
};
Kept kept_of(pid_t pid) {
  return {bench::proc_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Anonymous:"),
          bench::status_kb(pid, "VmRSS:")};
}

struct Cycled {
  Kept first, last;  // after the first round and after the last
  int cycles = 0;
};

// Runs `round` (kCycleRound cycles each) until kCycles are done, reading
// what `pid` keeps after the first round and after the last.
template <class Round>
void measure(pid_t pid, Cycled& c, Round&& round) {
  if (!round()) return;
  settle();
  c.first = kept_of(pid);
  while (c.cycles < kCycles && round()) {
  }
  settle();
  c.last = kept_of(pid);
}

// With `main_window` false the launcher runs without one, as the baseline
// does: then no long-lived page shares the heap with the windows that come
// and go.
Cycled launcher_cycles(bool main_window) {
  velmor::peer::LaunchOptions o = bench::launch_options(kPage);
  if (!main_window) o.env.emplace_back("VELMOR_NO_MAIN_WINDOW", "1");
  velmor::peer::Backend b(o);
  b.on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
  Cycled c;
  if (main_window ? !b.wait_for("CALL ", 60s) : !b.accept(60s)) return c;
  auto round = [&] {
    for (int i = 0; i < kCycleRound; ++i) {
      std::string id = "c" + std::to_string(c.cycles);
      b.send("WINOPEN " + id + "\t" + kPage);
      if (!b.wait_for("CALL " + id + ":", 60s)) return false;
      b.send("WINCLOSE " + id);
      if (!b.wait_for("WINCLOSED " + id, 30s)) return false;
      ++c.cycles;
    }
    return true;
  };
  measure(b.pid(), c, round);
  b.send("QUIT");
  b.wait_exit(20s);
  return c;
}

Cycled baseline_cycles() {
  bench::Child child({VELMOR_BASELINE_PATH, "cycles", std::to_string(kCycleRound), kPage});
  Cycled c;
  if (child.line(60s).value_or("") != "READY") return c;
  auto round = [&] {
    ::kill(child.pid(), SIGUSR2);
    while (auto line = child.line(120s)) {
      if (*line == "CYCLED") {
        c.cycles += kCycleRound;
        return true;
      }
    }
    return false;
  };
  measure(child.pid(), c, round);
  return c;
}

// kB kept per cycle from the first round to the last.
double per_cycle(long first, long last) { return double(last - first) / (kCycles - kCycleRound); }

void print(const char* name, const Cycled& c) {
  std::printf("  %-16s heap %7.1f kB per cycle (%ld kB after %d cycles, %ld kB after %d); resident %7.1f kB per cycle\n",
              name, per_cycle(c.first.anon_kb, c.last.anon_kb), c.first.anon_kb, kCycleRound, c.last.anon_kb,
              c.cycles, per_cycle(c.first.rss_kb, c.last.rss_kb));
}

void print(const char* name, const Figures& f) {
  double per_own = double(f.opened.own_kb - f.before.own_kb) / kWindows / 1024.0;
  double per_children = double(f.opened.children_kb - f.before.children_kb) / kWindows / 1024.0;
  double per_pss = double(f.opened.children_pss - f.before.children_pss) / kWindows / 1024.0;
  std::printf("  %-9s open median %7.1f ms, max %7.1f ms\n", name, median(f.open_ms),
              f.open_ms.empty() ? 0.0 : *std::max_element(f.open_ms.begin(), f.open_ms.end()));
  std::printf("  %-9s per window: own %5.2f MiB resident; web processes %6.2f MiB resident, %6.2f MiB proportional\n",
              name, per_own, per_children, per_pss);
  std::printf("  %-9s own memory: %ld kB at start, %ld kB with %d windows, %ld kB after closing (%+.1f %%)\n", name,
              f.before.own_kb, f.opened.own_kb, kWindows, f.closed.own_kb,
              100.0 * double(f.closed.own_kb - f.before.own_kb) / double(std::max(1L, f.before.own_kb)));
}

}  // namespace

int main() {
  // Alternating runs, so both see the same machine load; the open times of
  // all runs count, the memory figures are the last run's.
  Figures launcher, baseline;
  std::vector<double> launcher_ms, baseline_ms;
  for (int i = 0; i < kRuns; ++i) {
    launcher = run_launcher();
    baseline = run_baseline();
    if (launcher.open_ms.size() != kWindows || baseline.open_ms.size() != kWindows) break;
    launcher_ms.insert(launcher_ms.end(), launcher.open_ms.begin(), launcher.open_ms.end());
    baseline_ms.insert(baseline_ms.end(), baseline.open_ms.begin(), baseline.open_ms.end());
  }
  if (launcher.open_ms.size() != kWindows || baseline.open_ms.size() != kWindows) {
    std::fprintf(stderr, "windows_bench: %zu launcher and %zu baseline windows opened of %d\n",
                 launcher.open_ms.size(), baseline.open_ms.size(), kWindows);
    return 1;
  }
  launcher.open_ms = std::move(launcher_ms);
  baseline.open_ms = std::move(baseline_ms);
  std::printf("%d secondary windows, WINOPEN to the page's first call, %d runs each\n", kWindows, kRuns);
  print("launcher", launcher);
  print("baseline", baseline);
  std::printf("  time per window ratio %.2f (goal <= 1.2)\n", median(launcher.open_ms) / median(baseline.open_ms));
  double back = double(launcher.closed.own_kb) / double(std::max(1L, launcher.before.own_kb));
  std::printf("  launcher memory after closing: %.2f of the start (goal <= 1.10)\n", back);

  Cycled with_main = launcher_cycles(true);
  Cycled without_main = launcher_cycles(false);
  Cycled bare = baseline_cycles();
  if (with_main.cycles != kCycles || without_main.cycles != kCycles || bare.cycles != kCycles) {
    std::fprintf(stderr, "windows_bench: %d, %d (no main window) and %d baseline open/close cycles done of %d\n",
                 with_main.cycles, without_main.cycles, bare.cycles, kCycles);
    return 1;
  }
  std::printf("%d windows opened and closed one at a time, memory kept from cycle %d to %d:\n", kCycles, kCycleRound,
              kCycles);
  print("launcher", with_main);
  print("launcher, no main", without_main);
  print("baseline", bare);
  auto heap = [](const Cycled& c) { return per_cycle(c.first.anon_kb, c.last.anon_kb); };
  std::printf("  heap kept per cycle against the baseline's: launcher %.2f, without a main window %.2f (what "
              "WebKitGTK keeps per web view is the floor)\n",
              heap(with_main) / std::max(0.1, heap(bare)), heap(without_main) / std::max(0.1, heap(bare)));
  return 0;
}
