// Page-call round trip and throughput: a velm-style call from the page, CALL
// to this backend, RET, the promise settled. Compared in the same run with
// the bare WebKitGTK baseline (bench/baseline) in both of its modes: its page
// posts to a native handler that answers through the message's own reply
// (the engine's limit), or by evaluating a script.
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
constexpr int kRuns = 5;  // alternating rounds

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

// `reply`: the handler answers through the message's reply.
Figures run_baseline(bool reply) {
  bench::Child c({VELMOR_BASELINE_PATH, reply ? "calls-reply" : "calls", kPage});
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

// One round's figures: round trip median and p99 (us), calls/s in flight.
struct Round {
  double median = 0, p99 = 0, rate = 0;
};
Round round_of(const Figures& f) {
  return {percentile(f.gaps_us, 0.5), percentile(f.gaps_us, 0.99), percentile(f.rates, 0.5)};
}

double median_of(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// "median (min..max)" of one figure over the rounds.
std::string spread(std::vector<double> v, const char* format) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char buf[128];
  std::string f = std::string(format) + " (" + format + ".." + format + ")";
  std::snprintf(buf, sizeof buf, f.c_str(), median_of(v), v.front(), v.back());
  return buf;
}

}  // namespace

int main() {
  std::vector<Round> launcher, reply, script, secondary;
  // Alternating rounds, so all see the same machine load; ratios are taken
  // within a round.
  for (int i = 0; i < kRuns; ++i) {
    Figures l = run_launcher(), r = run_baseline(true), b = run_baseline(false), s = run_launcher(true);
    if (l.gaps_us.empty() || r.gaps_us.empty() || b.gaps_us.empty() || l.rates.empty() || r.rates.empty() ||
        b.rates.empty()) {
      std::fputs("page_call_bench: a run produced no figures\n", stderr);
      return 1;
    }
    if (s.gaps_us.empty() || s.rates.empty()) {
      std::fputs("page_call_bench: the secondary window produced no figures\n", stderr);
      return 1;
    }
    launcher.push_back(round_of(l));
    reply.push_back(round_of(r));
    script.push_back(round_of(b));
    secondary.push_back(round_of(s));
  }
  auto col = [](const std::vector<Round>& v, double Round::*m) {
    std::vector<double> out;
    for (const Round& r : v) out.push_back(r.*m);
    return out;
  };
  auto ratio = [](const std::vector<Round>& a, const std::vector<Round>& b, double Round::*m) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[i].*m / b[i].*m);
    return out;
  };
  std::printf("page calls, %d alternating rounds; each figure: median over rounds (min..max)\n", kRuns);
  std::printf("round trip median (us)\n");
  std::printf("  launcher              %s\n", spread(col(launcher, &Round::median), "%.1f").c_str());
  std::printf("  bare, reply channel   %s\n", spread(col(reply, &Round::median), "%.1f").c_str());
  std::printf("  bare, script answer   %s\n", spread(col(script, &Round::median), "%.1f").c_str());
  std::printf("  ratio to reply channel %s (goal <= 1.15), to script answer %s\n",
              spread(ratio(launcher, reply, &Round::median), "%.2f").c_str(),
              spread(ratio(launcher, script, &Round::median), "%.2f").c_str());
  std::printf("round trip p99 (us)\n");
  std::printf("  launcher              %s\n", spread(col(launcher, &Round::p99), "%.1f").c_str());
  std::printf("  bare, reply channel   %s\n", spread(col(reply, &Round::p99), "%.1f").c_str());
  std::printf("  bare, script answer   %s\n", spread(col(script, &Round::p99), "%.1f").c_str());
  std::printf("  ratio to reply channel %s (goal <= 1.3), to script answer %s\n",
              spread(ratio(launcher, reply, &Round::p99), "%.2f").c_str(),
              spread(ratio(launcher, script, &Round::p99), "%.2f").c_str());
  std::printf("1000 calls in flight (calls/s)\n");
  std::printf("  launcher              %s\n", spread(col(launcher, &Round::rate), "%.0f").c_str());
  std::printf("  bare, reply channel   %s\n", spread(col(reply, &Round::rate), "%.0f").c_str());
  std::printf("  bare, script answer   %s\n", spread(col(script, &Round::rate), "%.0f").c_str());
  std::printf("  ratio to reply channel %s (goal >= 1.0), to script answer %s\n",
              spread(ratio(launcher, reply, &Round::rate), "%.2f").c_str(),
              spread(ratio(launcher, script, &Round::rate), "%.2f").c_str());
  std::printf("secondary window against the main window\n");
  std::printf("  round trip median %s us, ratio %s (goal <= 1.1)\n",
              spread(col(secondary, &Round::median), "%.1f").c_str(),
              spread(ratio(secondary, launcher, &Round::median), "%.2f").c_str());
  std::printf("  p99 %s us; in flight %s calls/s, ratio %s\n", spread(col(secondary, &Round::p99), "%.1f").c_str(),
              spread(col(secondary, &Round::rate), "%.0f").c_str(),
              spread(ratio(secondary, launcher, &Round::rate), "%.2f").c_str());
  return 0;
}
