// Event writer cost: GOT replies and CALL events written through the event
// writer to a socket that another thread drains, against a baseline that
// sends the same preformatted lines with plain send(). The lines go in
// rounds that fit into the socket's buffer (widened as the launcher widens
// its own), and only the time spent sending counts: the figure is the
// writer's own cost per line, not how fast the reader drains (a writer that
// queues for a slow reader would otherwise look faster than send()).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
  for (std::size_t i = 0; i < lines; ++i) {
    std::string l = (i % 2 ? "CALL " + id + " " + params : "GOT q" + std::to_string(i) + R"( {"ok":true,"value":12})") + "\n";
    formatted.push_back(std::move(l));
  }

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  const int wide = 4 << 20;
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &wide, sizeof wide);
  ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &wide, sizeof wide);
  Drain drain(sv[1]);
  std::size_t sent = 0;
  constexpr std::size_t kRound = 500;

  // Sends lines [0, lines) in rounds; the seconds spent in the sending.
  auto rounds = [&](auto&& send_line) {
    double seconds = 0;
    for (std::size_t from = 0; from < lines; from += kRound) {
      std::size_t to = std::min(lines, from + kRound), bytes = 0;
      for (std::size_t i = from; i < to; ++i) bytes += formatted[i].size();
      auto t0 = std::chrono::steady_clock::now();
      for (std::size_t i = from; i < to; ++i) send_line(i);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      sent += bytes;
      drain.wait_for(sent);
    }
    return seconds;
  };
  auto best = [](auto&& f) {
    double b = 1e30;
    for (int i = 0; i < 5; ++i) b = std::min(b, f());
    return b;
  };

  double base = best([&] { return rounds([&](std::size_t i) { velmor::write_all(sv[0], formatted[i].data(), formatted[i].size()); }); });

  velmor::set_backend_fd(sv[0]);
  std::vector<std::string> qids;
  for (std::size_t i = 0; i < lines; ++i) qids.push_back("q" + std::to_string(i));
  double ours = best([&] {
    return rounds([&](std::size_t i) {
      if (i % 2)
        velmor::send_event({"CALL ", id, " ", params});
      else
        velmor::send_event({"GOT ", qids[i], " ", R"({"ok":true,"value":12})"});
    });
  });

  std::printf("plain send() baseline:  %10.0f lines/s\n", lines / base);
  std::printf("event writer:           %10.0f lines/s\n", lines / ours);
  std::printf("ratio (ours / baseline time): %.2f\n", ours / base);
  ::shutdown(sv[0], SHUT_WR);
  drain.t.join();
  return 0;
}
