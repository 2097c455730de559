// What a page can make the launcher hold: its resident memory (VmRSS) at
// rest, right after the page has posted 64 messages of 16 MB that name no
// method, and a few seconds later. The launcher keeps only a few megabytes
// of recent messages, so the last figure should fall back close to the
// first.
//
// Run inside a desktop session: tests/session.sh build/bench/page_message_memory_bench
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench_util.h"
#include "launcher/text.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;

const std::string& kPage = bench::kBlankPage;
constexpr int kMessages = 64;
constexpr int kMegabytes = 16;

// The process's resident set in megabytes, or -1.
double rss_mb(pid_t pid) {
  long kb = bench::status_kb(pid, "VmRSS:");
  return kb > 0 ? kb / 1024.0 : -1;
}

// Waits for a call whose line holds `tag`.
bool called(velmor::peer::Backend& b, const std::string& tag) {
  return b.wait_for([&](std::string_view l) { return l.rfind("CALL ", 0) == 0 && l.find(tag) != l.npos; }, 120s)
      .has_value();
}

}  // namespace

int main() {
  velmor::peer::LaunchOptions o = bench::launch_options(kPage);
  velmor::peer::Backend b(o);
  b.on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
  // The page library greets the backend as the page loads.
  if (!called(b, "client.hello")) {
    std::fputs("page_message_memory_bench: the page did not load\n", stderr);
    return 1;
  }
  std::this_thread::sleep_for(1s);
  double rest = rss_mb(b.pid());
  std::string flood = "{const pad = 'x'.repeat(" + std::to_string(kMegabytes << 20) +
                      "); for (let i = 0; i < " + std::to_string(kMessages) +
                      "; i++) window.__velmorPost('{\"n\":' + i + ',\"pad\":\"' + pad + '\"}');"
                      " window.__invoke('flooded');}";
  if (!b.send("EVAL " + velmor::wire_escaped(flood)) || !called(b, "flooded")) {
    std::fputs("page_message_memory_bench: the flood did not finish\n", stderr);
    return 1;
  }
  double after = rss_mb(b.pid());
  std::this_thread::sleep_for(5s);
  double later = rss_mb(b.pid());
  std::printf("launcher VmRSS (MB), %d messages of %d MB that name no method\n", kMessages, kMegabytes);
  std::printf("  at rest      %8.1f\n  after        %8.1f\n  5 s later    %8.1f\n", rest, after, later);
  b.send("QUIT");
  b.wait_exit(20s);
  return 0;
}
