// Start-up and memory: from process start to the page's first call reaching
// the backend, and the resident size once a blank page is up, against the
// bare WebKitGTK baseline (from process start to its page's first message).
//
// Run inside a desktop session: tests/session.sh build/bench/startup_bench
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "baseline/child.h"
#include "bench_util.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kPage = std::string(VELMOR_SOURCE_DIR) + "/bench/baseline/blank.html";
constexpr int kRuns = 7;
constexpr auto kSettle = 2s;  // after the first call, before memory is read

struct Sample {
  double first_ms = 0;
  long rss_kb = 0;        // the process itself
  long tree_rss_kb = 0;   // with its WebKit helper processes
};

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  int ppid = 0;
  std::sscanf(s.c_str() + close + 2, "%*c %d", &ppid);
  return ppid;
}

// The resident size of `root` and every process below it.
long tree_rss_kb(pid_t root) {
  std::vector<pid_t> all;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      pid_t p = std::atoi(e->d_name);
      if (p > 0) all.push_back(p);
    }
    ::closedir(d);
  }
  long kb = 0;
  for (pid_t p : all) {
    for (pid_t a = p; a > 1; a = parent_of(a)) {
      if (a == root) {
        kb += bench::status_kb(p, "VmRSS:");
        break;
      }
    }
  }
  return kb;
}

Sample measure(pid_t pid, Clock::time_point t0, Clock::time_point first) {
  Sample s;
  s.first_ms = std::chrono::duration<double, std::milli>(first - t0).count();
  std::this_thread::sleep_for(kSettle);
  s.rss_kb = bench::status_kb(pid, "VmRSS:");
  s.tree_rss_kb = tree_rss_kb(pid);
  return s;
}

std::optional<Sample> run_launcher() {
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = kPage;
  auto t0 = Clock::now();
  velmor::peer::Backend b(o);
  b.on_call([](std::string_view, std::string_view) { return std::optional(std::pair(0, std::string("null"))); });
  if (!b.wait_for("CALL ", 60s)) return std::nullopt;
  Sample s = measure(b.pid(), t0, Clock::now());
  b.send("QUIT");
  b.wait_exit(20s);
  return s;
}

std::optional<Sample> run_baseline() {
  auto t0 = Clock::now();
  bench::Child c({VELMOR_BASELINE_PATH, "first", kPage});
  while (auto line = c.line(60s)) {
    if (*line == "FIRST") return measure(c.pid(), t0, Clock::now());
  }
  return std::nullopt;
}

template <class F>
double median_of(std::vector<Sample> v, F f) {
  std::vector<double> x;
  for (auto& s : v) x.push_back(static_cast<double>(f(s)));
  std::sort(x.begin(), x.end());
  return x[x.size() / 2];
}

}  // namespace

int main() {
  std::vector<Sample> launcher, baseline;
  for (int i = 0; i < kRuns; ++i) {
    if (auto s = run_launcher()) launcher.push_back(*s);
    if (auto s = run_baseline()) baseline.push_back(*s);
  }
  if (launcher.empty() || baseline.empty()) {
    std::fputs("startup_bench: a run produced no figures\n", stderr);
    return 1;
  }
  auto first = [](const Sample& s) { return s.first_ms; };
  auto rss = [](const Sample& s) { return s.rss_kb; };
  auto tree = [](const Sample& s) { return s.tree_rss_kb; };
  double lf = median_of(launcher, first), bf = median_of(baseline, first);
  std::printf("start-up to the page's first call (ms, median of %zu runs)\n", launcher.size());
  std::printf("  launcher  %7.1f\n  baseline  %7.1f\n  ratio %.2f (goal <= 1.2)\n", lf, bf, lf / bf);
  std::printf("resident size with a blank page (MiB, median): process / with WebKit helpers\n");
  std::printf("  launcher  %6.1f / %6.1f\n", median_of(launcher, rss) / 1024, median_of(launcher, tree) / 1024);
  std::printf("  baseline  %6.1f / %6.1f\n", median_of(baseline, rss) / 1024, median_of(baseline, tree) / 1024);
  return 0;
}
