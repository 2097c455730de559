// The C++ side of the Node SDK's page-call benchmark (bench/node/): the
// page-call loop of bench/baseline/page_call.html answered by velmor_peer,
// printed as one JSON line {"gaps":[us...],"rates":[calls/s...]} for
// bench/node/page_call_bench.mjs to set beside the SDK's figures.
//
// usage: sdk_node_peer_bench PAGE   (launcher: $VELMOR_LAUNCHER)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "velmor/json.h"
#include "velmor/peer.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  if (argc != 2) {
    std::fputs("usage: sdk_node_peer_bench PAGE\n", stderr);
    return 2;
  }
  velmor::peer::LaunchOptions o;
  o.page = argv[1];
  velmor::peer::Backend b(o);
  std::vector<Clock::time_point> stamps;
  // Answered by method, as a backend does.
  b.on_call([&](std::string_view, std::string_view params) -> std::optional<std::pair<int, std::string>> {
    auto call = velmor::peer::parse_page_call(params);
    if (call && call->method == "bench" && call->params["key"].as_string().rfind("L:", 0) == 0) stamps.push_back(Clock::now());
    return std::pair(0, std::string("null"));
  });
  auto out = velmor::peer::Json::object();
  while (auto line = b.next_event(120s)) {
    if (line->rfind("CALL ", 0) != 0 || line->find("bench.result") == std::string::npos) continue;
    auto call = velmor::peer::parse_page_call(line->substr(line->find(' ', 5) + 1));
    if (call) out.set("rates", call->params["rates"]);
    break;
  }
  auto gaps = velmor::peer::Json::array();
  for (std::size_t i = 1; i < stamps.size(); ++i)
    gaps.push(std::chrono::duration<double, std::micro>(stamps[i] - stamps[i - 1]).count());
  out.set("gaps", gaps);
  std::printf("%s\n", out.dump().c_str());
  b.send("QUIT");
  return b.wait_exit(20s) == 0 && gaps.size() > 0 ? 0 : 1;
}
