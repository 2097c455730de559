// Page-call round trip and throughput: a velm-style call from the page, CALL
// to this backend, RET, the promise settled. Compared in the same run with
// the bare WebKitGTK baseline (bench/baseline), whose page posts to a native
// handler that answers by evaluating a script.
//
// Run inside a desktop session: tests/session.sh build/bench/page_call_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "baseline/child.h"
#include "velmor/json.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kPage = std::string(VELMOR_SOURCE_DIR) + "/bench/baseline/page_call.html";
constexpr int kRuns = 3;

struct Figures {
  std::vector<double> gaps_us;  // between sequential calls: one round trip each
  std::vector<double> rates;    // calls per second, one per round of 1000 in flight
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::vector<double> rates_of(const velmor::peer::Json& result) {
  std::vector<double> out;
  for (const auto& r : result["rates"].as_array()) out.push_back(r.as_number());
  return out;
}

// `secondary`: the main window stays blank and the page runs in a
// secondary window, whose calls are id:seq and settle through its shim.
Figures run_launcher(bool secondary = false) {
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = secondary ? std::string(VELMOR_SOURCE_DIR) + "/bench/baseline/blank.html" : kPage;
  velmor::peer::Backend b(o);
  if (secondary) b.send("WINOPEN bench\t" + kPage);
  Figures f;
  std::vector<Clock::time_point> stamps;
  b.on_call([&](std::string_view, std::string_view params) -> std::optional<std::pair<int, std::string>> {
    if (params.find("L:") != std::string_view::npos) stamps.push_back(Clock::now());
    return std::pair(0, std::string("null"));
  });
  while (auto line = b.next_event(120s)) {
    if (line->rfind("CALL ", 0) != 0 || line->find("bench.result") == std::string::npos) continue;
    auto call = velmor::peer::parse_page_call(line->substr(line->find(' ', 5) + 1));
    if (call) f.rates = rates_of(call->params);
    break;
  }
  for (std::size_t i = 1; i < stamps.size(); ++i)
    f.gaps_us.push_back(std::chrono::duration<double, std::micro>(stamps[i] - stamps[i - 1]).count());
  b.send("QUIT");
  b.wait_exit(20s);
  return f;
}

Figures run_baseline() {
  bench::Child c({VELMOR_BASELINE_PATH, "calls", kPage});
  Figures f;
  while (auto line = c.line(120s)) {
    if (line->rfind("LAT ", 0) == 0) {
      std::istringstream in(line->substr(4));
      double us;
      while (in >> us) f.gaps_us.push_back(us);
    } else if (line->rfind("RESULT ", 0) == 0) {
      if (auto j = velmor::peer::Json::parse(line->substr(7))) f.rates = rates_of(*j);
      break;
    }
  }
  return f;
}

void add(Figures& into, const Figures& run) {
  into.gaps_us.insert(into.gaps_us.end(), run.gaps_us.begin(), run.gaps_us.end());
  into.rates.insert(into.rates.end(), run.rates.begin(), run.rates.end());
}

}  // namespace

int main() {
  Figures launcher, baseline, secondary;
  // Alternating runs, so all see the same machine load.
  for (int i = 0; i < kRuns; ++i) {
    add(launcher, run_launcher());
    add(baseline, run_baseline());
    add(secondary, run_launcher(true));
  }
  if (launcher.gaps_us.empty() || baseline.gaps_us.empty() || launcher.rates.empty() || baseline.rates.empty()) {
    std::fputs("page_call_bench: a run produced no figures\n", stderr);
    return 1;
  }
  double lm = percentile(launcher.gaps_us, 0.5), l99 = percentile(launcher.gaps_us, 0.99);
  double bm = percentile(baseline.gaps_us, 0.5), b99 = percentile(baseline.gaps_us, 0.99);
  double lr = percentile(launcher.rates, 0.5), br = percentile(baseline.rates, 0.5);
  std::printf("page-call round trip, %zu sequential calls each (us): median / p99\n", launcher.gaps_us.size());
  std::printf("  launcher  %8.1f / %8.1f\n", lm, l99);
  std::printf("  baseline  %8.1f / %8.1f\n", bm, b99);
  std::printf("  median ratio %.2f (goal <= 1.15), p99 ratio %.2f (goal <= 1.5)\n", lm / bm, l99 / b99);
  std::printf("throughput, 1000 calls in flight (calls/s, median of %zu rounds)\n", launcher.rates.size());
  std::printf("  launcher  %10.0f\n  baseline  %10.0f\n", lr, br);
  std::printf("  ratio %.2f (goal >= 0.9)\n", lr / br);
  if (secondary.gaps_us.empty() || secondary.rates.empty()) {
    std::fputs("page_call_bench: the secondary window produced no figures\n", stderr);
    return 1;
  }
  double sm = percentile(secondary.gaps_us, 0.5), s99 = percentile(secondary.gaps_us, 0.99);
  std::printf("secondary window against the main window\n");
  std::printf("  round trip %8.1f / %8.1f us, median ratio %.2f (goal <= 1.1)\n", sm, s99, sm / lm);
  std::printf("  throughput %10.0f calls/s, ratio %.2f\n", percentile(secondary.rates, 0.5),
              percentile(secondary.rates, 0.5) / lr);
  return 0;
}
