// A backend built against the installed velmor_peer library and headers:
// it starts the installed launcher on a page and checks the conversation.
// backend LAUNCHER PAGE
#include <cstdio>
#include <string>

#include "velmor/peer.h"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  velmor::peer::LaunchOptions o;
  o.launcher = argv[1];
  o.page = argv[2];
  o.token = "from-the-package";
  velmor::peer::Backend b(o);
  bool page_called = false;
  b.on_call([&](std::string_view, std::string_view params) {
    if (params.find("client.hello") != std::string_view::npos) page_called = true;
    return std::optional<std::pair<int, std::string>>({0, "null"});
  });
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "backend: %s\n%s", what, b.stderr_text().c_str());
    return 1;
  };
  if (!b.accept(20s)) return fail("the launcher did not connect");
  if (b.next_event(10s) != "HELLO from-the-package") return fail("no greeting");
  if (!b.wait_for([&](std::string_view) { return page_called; }, 30s)) return fail("the page library did not call");
  b.send("GET q2 screens");
  auto screens = b.wait_for("GOT q2 [", 10s);
  if (!screens) return fail("no screens");
  b.send("QUIT");
  auto code = b.wait_exit(10s);
  if (code != 0) return fail("the launcher did not exit with 0");
  std::printf("backend: %s\n", screens->c_str());
  return 0;
}
