// What users hit at scale:
//  - 200 secondary windows opened at once (200 WINOPEN lines in a row): the
//    time until every page has made its first call, the launcher's and its
//    web processes' memory per window, and the memory after closing them
//    all; beside bare WebKitGTK opening 200 windows one after another
//    (bench/baseline/webkit_baseline windows mode), the only bare form;
//  - 10 000 page calls per second sustained from 10 windows at once (each
//    page 1 000 a second, every 10 ms as many as are due, answered at once
//    by this backend): calls sent, settled and answered (none may be lost), the
//    round trip's median and p99 as the pages measure it, and the
//    launcher's resident size at the first call, once every window calls
//    and has drawn, and at the end (from the second on it must stay flat:
//    the first draws of the ten windows alone add some 16 MiB of buffers
//    shared with their web processes, whatever the calls).
//
// Run inside a desktop session: tests/session.sh build/bench/scale_bench [SECONDS]
// (the sustained load's length, 60 by default).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "baseline/child.h"
#include "bench_util.h"
#include "velmor/json.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWindows = 200;
constexpr int kLoadWindows = 10;
const std::string& kPage = bench::kBlankPage;

using bench::Memory;
using bench::memory_of;

void settle() { std::this_thread::sleep_for(2s); }

void print_memory(const char* name, double seconds, const Memory& before, const Memory& opened, const Memory& closed) {
  auto per = [](long a, long b) { return double(a - b) / kWindows / 1024.0; };
  std::printf("  %-9s all first calls after %6.2f s; per window: own %5.2f MiB, web processes %6.2f MiB resident "
              "(%5.2f MiB proportional); own after closing all %6.1f MiB (%+.1f MiB from the start)\n",
              name, seconds, per(opened.own_kb, before.own_kb), per(opened.children_kb, before.children_kb),
              per(opened.children_pss, before.children_pss), closed.own_kb / 1024.0,
              (closed.own_kb - before.own_kb) / 1024.0);
}

velmor::peer::LaunchOptions options(const std::string& page) {
  velmor::peer::LaunchOptions o = bench::launch_options(page);
  return o;
}

void many_windows() {
  std::printf("%d secondary windows:\n", kWindows);
  {
    velmor::peer::Backend b(options(kPage));
    b.on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
    if (!b.wait_for("CALL ", 60s)) {
      std::puts("  the launcher's main page made no call");
      return;
    }
    settle();
    Memory before = memory_of(b.pid());
    auto t0 = Clock::now();
    for (int i = 0; i < kWindows; ++i) b.send("WINOPEN w" + std::to_string(i) + "\t" + kPage);
    std::set<std::string> called;
    while (called.size() < kWindows) {
      auto l = b.wait_for([](std::string_view l) { return l.rfind("CALL w", 0) == 0; }, 120s);
      if (!l) break;
      called.insert(l->substr(5, l->find(':') - 5));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (called.size() < kWindows) std::printf("  only %zu windows made their first call\n", called.size());
    settle();
    Memory opened = memory_of(b.pid());
    for (int i = 0; i < kWindows; ++i) b.send("WINCLOSE w" + std::to_string(i));
    for (int closed = 0; closed < kWindows && b.wait_for("WINCLOSED ", 60s);) ++closed;
    settle();
    print_memory("launcher", seconds, before, opened, memory_of(b.pid()));
    b.send("QUIT");
    b.wait_exit(20s);
  }
  {
    bench::Child c({VELMOR_SCALE_BASELINE_PATH, "windows", std::to_string(kWindows), kPage});
    if (c.line(60s).value_or("") != "READY") {
      std::puts("  the bare program did not start");
      return;
    }
    settle();
    Memory before = memory_of(c.pid());
    ::kill(c.pid(), SIGUSR1);
    double seconds = 0;
    while (auto line = c.line(300s)) {
      if (line->rfind("ALL ", 0) == 0) {
        seconds = std::stod(line->substr(4)) / 1e6;
        break;
      }
    }
    settle();
    Memory opened = memory_of(c.pid());
    ::kill(c.pid(), SIGUSR2);
    while (auto line = c.line(60s)) {
      if (*line == "CLOSED") break;
    }
    settle();
    print_memory("bare", seconds, before, opened, memory_of(c.pid()));
    std::puts("  (bare: before any window, so its web process counts towards the windows)");
  }
}

// The load page: ten calls every 10 ms for `seconds`, each timed; then one
// "done" call with what it counted.
std::string load_page(const std::string& dir, int seconds) {
  std::string path = dir + "/load.html";
  std::ofstream(path) << R"(<!doctype html><meta charset="utf-8"><title>load</title><script>
addEventListener('DOMContentLoaded', () => {
  const seconds = )" << seconds << R"(;
  // In the launcher through window.velm; bare, through a message answered
  // by its own reply.
  const call = window.velm ? (method, params) => window.velm.api.call(method, params)
    : (method, params) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({method, params}));
  const times = [];
  let sent = 0, settled = 0, failed = 0;
  const start = performance.now(), end = start + seconds * 1000;
  const tick = setInterval(() => {
    if (performance.now() >= end) {
      clearInterval(tick);
      const finish = () => {
        if (settled + failed < sent) return setTimeout(finish, 50);
        times.sort((a, b) => a - b);
        const at = (p) => times.length ? times[Math.min(times.length - 1, Math.floor(p * times.length))] : 0;
        call('done', {sent, settled, failed, median: at(0.5), p99: at(0.99)});
      };
      return finish();
    }
    // Timers fire late: catch up to one call per millisecond since the start.
    const due = Math.floor(performance.now() - start);
    for (; sent < due;) {
      const t0 = performance.now();
      ++sent;
      call('load', {n: sent}).then(() => { ++settled; times.push(performance.now() - t0); },
                                                   () => { ++failed; });
    }
  }, 10);
});
</script>)";
  return path;
}

// One side's figures from the pages' "done" calls.
void report(const char* name, const std::vector<velmor::peer::Json>& done, long answered, double seconds) {
  long sent = 0, settled = 0, failed = 0;
  std::vector<double> medians, p99s;
  for (const auto& d : done) {
    sent += static_cast<long>(d["sent"].as_number());
    settled += static_cast<long>(d["settled"].as_number());
    failed += static_cast<long>(d["failed"].as_number());
    medians.push_back(d["median"].as_number());
    p99s.push_back(d["p99"].as_number());
  }
  std::sort(medians.begin(), medians.end());
  std::sort(p99s.begin(), p99s.end());
  const bool whole = done.size() == kLoadWindows && settled == sent && answered == sent && failed == 0;
  std::printf("  %-9s %zu windows done, %ld calls sent (%.0f/s), %ld settled, %ld failed, %ld answered: %s; "
              "round trip median %.2f ms (windows %.2f-%.2f), p99 %.2f ms (the worst window's)\n",
              name, done.size(), sent, sent / std::max(1.0, seconds), settled, failed, answered,
              whole ? "none lost" : "CALLS LOST", medians.empty() ? 0 : medians[medians.size() / 2],
              medians.empty() ? 0 : medians.front(), medians.empty() ? 0 : medians.back(),
              p99s.empty() ? 0 : p99s.back());
}

void sustained(int seconds) {
  std::string dir = bench::sh("mktemp -d /tmp/velmor-scale-XXXXXX");
  std::string page = load_page(dir, seconds);
  velmor::peer::Backend b(options(kPage));
  long answered = 0;
  std::set<std::string> calling;  // the windows with a load call answered
  std::vector<velmor::peer::Json> done;
  b.on_call([&](std::string_view id, std::string_view params) {
    auto call = velmor::peer::parse_page_call(params);
    if (call && call->method == "load") {
      ++answered;
      calling.emplace(id.substr(0, id.find(':')));
    }
    if (call && call->method == "done") done.push_back(call->params);
    return std::pair(0, std::string("null"));
  });
  if (!b.wait_for("CALL ", 60s)) {
    std::puts("sustained calls: the launcher's main page made no call");
    return;
  }
  // The windows open first; their load starts as each page loads.
  for (int i = 0; i < kLoadWindows; ++i) b.send("WINOPEN l" + std::to_string(i) + "\t" + page);
  while (answered == 0 && b.wait_for([](std::string_view) { return true; }, 30s)) {
  }
  long rss_first = bench::status_kb(b.pid(), "VmRSS:");
  auto t0 = Clock::now();
  // The other windows may not have drawn yet; the flat figure starts once
  // every one calls, and a moment later.
  while (calling.size() < kLoadWindows && Clock::now() - t0 < 30s) {
    b.wait_for([&](std::string_view) { return calling.size() >= kLoadWindows; }, 1s);
  }
  b.wait_for([](std::string_view) { return false; }, 2s);
  long rss_start = bench::status_kb(b.pid(), "VmRSS:"), rss_peak = rss_start;
  while (done.size() < kLoadWindows && Clock::now() - t0 < std::chrono::seconds(seconds + 60)) {
    b.wait_for([&](std::string_view) { return done.size() >= kLoadWindows; }, 1s);
    rss_peak = std::max(rss_peak, bench::status_kb(b.pid(), "VmRSS:"));
  }
  long rss_end = bench::status_kb(b.pid(), "VmRSS:");
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%d windows calling for %d s at once (goal 10 000 calls/s in all):\n", kLoadWindows, seconds);
  report("launcher", done, answered, std::min<double>(elapsed, seconds));
  std::printf("  launcher RSS %ld kB at the first call, %ld kB once all windows call and have drawn, %ld kB at most, "
              "%ld kB at the end (%+.1f MiB from all calling)\n",
              rss_first, rss_start, rss_peak, rss_end, (rss_end - rss_start) / 1024.0);
  b.send("QUIT");
  b.wait_exit(20s);

  bench::Child c({VELMOR_SCALE_BASELINE_PATH, "load", std::to_string(kLoadWindows), page});
  std::vector<velmor::peer::Json> bare_done;
  long bare_answered = 0;
  while (auto line = c.line(std::chrono::seconds(seconds + 120))) {
    if (line->rfind("DONE ", 0) == 0) {
      if (auto j = velmor::peer::Json::parse(line->substr(5))) bare_done.push_back((*j)["params"]);
    } else if (line->rfind("ANSWERED ", 0) == 0) {
      bare_answered = std::atol(line->c_str() + 9) - kLoadWindows;  // less the done messages
      break;
    }
  }
  report("bare", bare_done, bare_answered, seconds);
  bench::sh("rm -rf " + dir);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  many_windows();
  sustained(seconds);
  return 0;
}
