// Start-up and memory: from process start to the page's first call reaching
// the backend, and the resident size once a blank page is up, against the
// bare WebKitGTK baseline (from process start to its page's first message),
// with a plain message handler and with a reply-capable one, in alternating
// rounds.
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

const std::string& kPage = bench::kBlankPage;
constexpr int kRuns = 7;
constexpr auto kSettle = 2s;  // after the first call, before memory is read

// Figures of one run. The tree size includes the process's own, so it is normally the larger of
// the two.
struct Sample {
  double first_ms = 0;
  long rss_kb = 0;        // the process itself
  long tree_rss_kb = 0;   // with its WebKit helper processes
};

// The command name in stat sits in parentheses and may itself hold spaces or a closing
// parenthesis, so parsing starts after the last one: "12 (a) b) S 7" gives 7. A process that has
// gone yields 0, which ends the climb in tree_rss_kb.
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
      // Entries that don't begin with a number, such as "self", become 0 and are dropped.
      pid_t p = std::atoi(e->d_name);
      if (p > 0) all.push_back(p);
    }
    ::closedir(d);
  }
  long kb = 0;
  for (pid_t p : all) {
    // Climbs from each process towards pid 1 and adds its size once if root is met on the way,
    // root itself included. Pages shared between processes count in each one's VmRSS, so the sum
    // can exceed the memory really in use.
    for (pid_t a = p; a > 1; a = parent_of(a)) {
      if (a == root) {
        kb += bench::status_kb(p, "VmRSS:");
        break;
      }
    }
  }
  return kb;
}

// The process must still be running when this is called. Both times are taken by the caller, so
// the settling pause doesn't enter first_ms.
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
  // Taken before the Backend is built, so the cost of starting the process counts.
  auto t0 = Clock::now();
  velmor::peer::Backend b(o);
  b.on_call([](std::string_view, std::string_view) { return std::optional(std::pair(0, std::string("null"))); });
  if (!b.wait_for("CALL ", 60s)) return std::nullopt;
  // The clock is read as an argument, before measure begins its pause.
  Sample s = measure(b.pid(), t0, Clock::now());
  b.send("QUIT");
  b.wait_exit(20s);
  return s;
}

// The 60 s limit applies to each line, not to the whole run; lines other than FIRST are skipped.
// The child stays in scope until measure has read its memory.
std::optional<Sample> run_baseline(bool reply) {
  auto t0 = Clock::now();
  bench::Child c({VELMOR_BASELINE_PATH, reply ? "first-reply" : "first", kPage});
  while (auto line = c.line(60s)) {
    if (*line == "FIRST") return measure(c.pid(), t0, Clock::now());
  }
  return std::nullopt;
}

template <class F>
std::vector<double> column(const std::vector<Sample>& v, F f) {
  std::vector<double> x;
  for (auto& s : v) x.push_back(static_cast<double>(f(s)));
  return x;
}

// "median (min..max)".
std::string spread(std::vector<double> x, const char* format) {
  // Needs at least one value, which main ensures by leaving early when no round counted. With 7
  // values the median is x[3]; with 6 it is also x[3], the upper of the middle two.
  std::sort(x.begin(), x.end());
  char buf[128];
  // The format is used three times, so "%.1f" becomes "%.1f (%.1f..%.1f)"; it must take exactly
  // one double.
  std::string f = std::string(format) + " (" + format + ".." + format + ")";
  std::snprintf(buf, sizeof buf, f.c_str(), x[x.size() / 2], x.front(), x.back());
  return buf;
}

// Divides round by round, so the printed median is that of the ratios, not the ratio of the
// medians: {100, 220} over {100, 200} gives {1.0, 1.1}.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}
std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] - b[i]);
  return r;
}

}  // namespace

int main() {
  std::vector<Sample> launcher, plain, reply;
  for (int i = 0; i < kRuns; ++i) {
    auto l = run_launcher();
    auto p = run_baseline(false);
    auto r = run_baseline(true);
    // A round counts only whole, so its ratios compare like with like.
    if (!l || !p || !r) continue;
    // The three vectors grow together, so an index means the same round in each, which ratios and
    // differences rely on.
    launcher.push_back(*l);
    plain.push_back(*p);
    reply.push_back(*r);
  }
  if (launcher.empty()) {
    std::fputs("startup_bench: no round produced figures\n", stderr);
    return 1;
  }
  auto first = [](const Sample& s) { return s.first_ms; };
  auto rss = [](const Sample& s) { return s.rss_kb / 1024.0; };
  auto tree = [](const Sample& s) { return s.tree_rss_kb / 1024.0; };
  std::printf("start-up, exec to the page's first call (ms), %zu alternating rounds: median (min..max)\n",
              launcher.size());
  std::printf("  launcher               %s\n", spread(column(launcher, first), "%.1f").c_str());
  std::printf("  bare, plain handler    %s\n", spread(column(plain, first), "%.1f").c_str());
  std::printf("  bare, reply handler    %s\n", spread(column(reply, first), "%.1f").c_str());
  std::printf("  ratio to plain %s, to reply %s (goal <= 1.03)\n",
              spread(ratios(column(launcher, first), column(plain, first)), "%.3f").c_str(),
              spread(ratios(column(launcher, first), column(reply, first)), "%.3f").c_str());
  std::printf("resident size with a blank page (MiB): process / with WebKit helpers\n");
  std::printf("  launcher               %s / %s\n", spread(column(launcher, rss), "%.1f").c_str(),
              spread(column(launcher, tree), "%.1f").c_str());
  std::printf("  bare, plain handler    %s / %s\n", spread(column(plain, rss), "%.1f").c_str(),
              spread(column(plain, tree), "%.1f").c_str());
  std::printf("  bare, reply handler    %s / %s\n", spread(column(reply, rss), "%.1f").c_str(),
              spread(column(reply, tree), "%.1f").c_str());
  // The sign is always printed; a negative figure means the launcher process is the smaller.
  std::printf("  launcher process - bare: plain %s, reply %s MiB (goal <= 1.0)\n",
              spread(differences(column(launcher, rss), column(plain, rss)), "%+.2f").c_str(),
              spread(differences(column(launcher, rss), column(reply, rss)), "%+.2f").c_str());
  return 0;
}
