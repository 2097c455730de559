// The transport under pressure, two figures:
// - the launcher's resident size before and after one 256 MB command line;
// - a backend that stops reading for two seconds while the page makes 2000
//   calls: how much the launcher got written meanwhile, how long a TITLE
//   sent during the pause took to reach the window, and the calls lost.
//
// Run inside a desktop session: tests/session.sh build/bench/transport_bench
#include <sys/ioctl.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "bench_util.h"
#include "velmor/json.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void fail(const char* what) { std::fprintf(stderr, "%s\n", what); }

velmor::peer::Backend start() {
  velmor::peer::LaunchOptions o = bench::launch_options();
  return velmor::peer::Backend(o);
}

void long_line() {
  auto b = start();
  if (!b.wait_for("SYS theme", 30s)) return fail("long line: the launcher did not start");
  std::this_thread::sleep_for(2s);
  const long before = bench::status_kb(b.pid(), "VmRSS:");
  b.send("OSA q1 " + std::string(256u << 20, 'x'));
  if (!b.wait_for("GOT q1", 120s)) return fail("long line: no answer");
  std::this_thread::sleep_for(1s);
  std::printf("256 MB line: VmRSS %ld kB before, %ld kB after (peak %ld kB)\n", before,
              bench::status_kb(b.pid(), "VmRSS:"), bench::status_kb(b.pid(), "VmHWM:"));
  b.send("QUIT");
  b.wait_exit(20s);
}

bool window_titled(const std::string& title) {
  FILE* p = popen(("xdotool search --name '^" + title + "$' 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char buf[64];
  const bool found = std::fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  return found;
}

void paused_backend() {
  constexpr int kCalls = 2000;
  auto b = start();
  if (!b.wait_for([](std::string_view l) { return l.find("client.hello") != l.npos; }, 30s))
    return fail("paused backend: the page did not start");
  b.send("EVAL for (let i = 0; i < " + std::to_string(kCalls) +
         "; i++) window.__invoke(JSON.stringify({ method: 'b.burst', params: [i] }))");
  const auto resume_at = Clock::now() + 2s;
  std::this_thread::sleep_for(1s);
  const auto sent = Clock::now();
  b.send("TITLE paused bench");
  double title_ms = -1;
  while (Clock::now() < resume_at && title_ms < 0) {
    if (window_titled("paused bench")) title_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    else std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_until(resume_at);
  int queued = 0;
  ioctl(b.poll_fd(), FIONREAD, &queued);
  std::set<int> seen;
  while (seen.size() < kCalls) {
    auto line = b.next_event(10s);
    if (!line) break;
    if (!line->starts_with("CALL ")) continue;
    auto call = velmor::peer::parse_page_call(line->substr(line->find(' ', 5) + 1));
    if (call && call->method == "b.burst") seen.insert(static_cast<int>(call->params[0].as_number()));
  }
  std::printf("paused backend, %d calls: %d bytes written during the pause, TITLE applied %s, %zu calls lost\n",
              kCalls, queued, title_ms < 0 ? "only after the pause" : (std::to_string(title_ms) + " ms after it was sent").c_str(),
              kCalls - seen.size());
  b.send("QUIT");
  b.wait_exit(20s);
}

}  // namespace

int main() {
  long_line();
  paused_backend();
}
