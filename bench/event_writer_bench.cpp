// Event writer throughput: GOT replies and CALL events written through the
// event writer to a socket that another thread drains, against a baseline
// that sends the same preformatted lines with plain send().
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "launcher/transport.h"

namespace {

struct Drain {
  int fd;
  std::atomic<std::size_t> bytes{0};
  std::thread t;
  explicit Drain(int f) : fd(f), t([this] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes += static_cast<std::size_t>(n);
  }) {}
  void wait_for(std::size_t total) {
    while (bytes.load() < total) std::this_thread::yield();
  }
};

}  // namespace

int main() {
  const std::size_t lines = 300000;
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string params = R"(["{\"method\":\"store.get\",\"params\":{\"key\":\"prefs\"}}","file://"])";
  std::vector<std::string> formatted;
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string l = (i % 2 ? "CALL " + id + " " + params : "GOT q" + std::to_string(i) + R"( {"ok":true,"value":12})") + "\n";
    total += l.size();
    formatted.push_back(std::move(l));
  }

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  Drain drain(sv[1]);
  std::size_t sent = 0;

  double base = bench::best_seconds(5, [&] {
    for (const auto& l : formatted) velmor::write_all(sv[0], l.data(), l.size());
    sent += total;
    drain.wait_for(sent);
  });

  velmor::set_backend_fd(sv[0]);
  std::vector<std::string> qids;
  for (std::size_t i = 0; i < lines; ++i) qids.push_back("q" + std::to_string(i));
  double ours = bench::best_seconds(5, [&] {
    for (std::size_t i = 0; i < lines; ++i) {
      if (i % 2)
        velmor::send_event({"CALL ", id, " ", params});
      else
        velmor::send_event({"GOT ", qids[i], " ", R"({"ok":true,"value":12})"});
    }
    sent += total;
    drain.wait_for(sent);
  });

  std::printf("plain send() baseline:  %10.0f lines/s\n", lines / base);
  std::printf("event writer:           %10.0f lines/s\n", lines / ours);
  std::printf("ratio (ours / baseline time): %.2f\n", ours / base);
  ::shutdown(sv[0], SHUT_WR);
  drain.t.join();
  return 0;
}
