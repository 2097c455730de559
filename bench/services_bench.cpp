// The audio tap and screen capture against their bare counterparts in the
// same run:
//   - the launcher's CPU time per second of tapped audio (less what the
//     idle launcher uses) against parec reading the same monitor source;
//   - the delay from paplay starting to the first non-silent AUDIOTAP line,
//     against the first non-silent bytes parec reads;
//   - CAPTURE of a 1920x1080 screen, time to the reply, against a bare
//     gdk-pixbuf capture and PNG save (bench/baseline/capture_baseline).
//
// Run inside a desktop session: tests/session.sh build/bench/services_bench
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "baseline/child.h"
#include "bench_util.h"
#include "desktop_util.h"
#include "launcher/base64.h"
#include "launcher/text.h"
#include "services/audio_tap.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kMonitor = "velmor_null.monitor";
constexpr double kSeconds = 5;

// utime + stime of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  auto close = stat.rfind(')');
  unsigned long ut = 0, st = 0;
  std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st);
  return static_cast<double>(ut + st) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string tone_file(double seconds) {
  std::string path = "/tmp/velmor-bench-tone-" + std::to_string(::getpid()) + ".raw";
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < static_cast<int>(48000 * seconds); ++i) {
    auto v = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
    out.write(reinterpret_cast<const char*>(&v), 2);
    out.write(reinterpret_cast<const char*>(&v), 2);
  }
  return path;
}

bench::Child paplay(const std::string& tone) {
  return bench::Child({"/usr/bin/paplay", "--raw", "--format=s16le", "--rate=48000", "--channels=2", tone});
}

bool loud_line(std::string_view line) {
  if (!line.starts_with("AUDIOTAP ")) return false;
  auto pcm = velmor::base64_decode(line.substr(9, line.find('\t') - 9));
  if (!pcm) return false;
  for (std::size_t i = 0; i + 1 < pcm->size(); i += 2)
    if ((*pcm)[i] != 0 || (*pcm)[i + 1] != 0) return true;
  return false;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// parec on the monitor, its output read here; "silent" until a byte other
// than zero arrives.
class Parec {
 public:
  Parec() : child_({"/usr/bin/parec", "-d", kMonitor, "--raw", "--format=float32le", "--rate=48000", "--channels=2"}) {}
  pid_t pid() const { return child_.pid(); }
  // Reads what is there; true when any of it was not silence.
  bool drain(int fd, std::chrono::milliseconds wait) {
    bool loud = false;
    pollfd p{fd, POLLIN, 0};
    char buf[65536];
    while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n && !loud; ++i) loud = buf[i] != 0;
      wait = 0ms;
    }
    return loud;
  }
  bench::Child& child() { return child_; }

 private:
  bench::Child child_;
};

// The read end of a bench::Child is private; parec is read through
// /proc/<pid>/fd/1 reopened, which shares the pipe.
int pipe_of(pid_t pid) { return ::open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_RDONLY | O_NONBLOCK); }

void audio_tap() {
  std::string tone = tone_file(kSeconds + 1);
  velmor::peer::LaunchOptions o = bench::launch_options();
  velmor::peer::Backend b(o);
  b.send("PERMCHK w camera");
  b.wait_for("GOT w ", 20s);

  std::this_thread::sleep_for(1s);
  double c0 = cpu_seconds(b.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  double idle = cpu_seconds(b.pid()) - c0;

  b.send("AUDIOTAP t system\t0\t80");
  b.wait_for("GOT t ", 20s);
  std::vector<double> delays;
  double tapped = 0;
  for (int run = 0; run < 5; ++run) {
    while (b.next_event(0ms)) {
    }
    auto t0 = Clock::now();
    auto player = paplay(tone);
    double cpu0 = cpu_seconds(b.pid());
    if (b.wait_for(loud_line, 10s)) delays.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (run == 0) {
      // CPU over kSeconds of playing audio, events read as they come.
      auto end = Clock::now() + std::chrono::duration<double>(kSeconds - 0.5);
      while (Clock::now() < end) b.next_event(50ms);
      tapped = (cpu_seconds(b.pid()) - cpu0) / (kSeconds - 0.5);
    }
  }
  b.send("AUDIOTAP STOP");

  Parec parec;
  std::this_thread::sleep_for(300ms);
  int fd = pipe_of(parec.pid());
  std::vector<double> parec_delays;
  double parec_cpu = 0;
  for (int run = 0; run < 5; ++run) {
    parec.drain(fd, 200ms);
    auto t0 = Clock::now();
    auto player = paplay(tone);
    double cpu0 = cpu_seconds(parec.pid());
    while (Clock::now() - t0 < 10s) {
      if (parec.drain(fd, 5ms)) {
        parec_delays.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        break;
      }
    }
    if (run == 0) {
      auto end = Clock::now() + std::chrono::duration<double>(kSeconds - 0.5);
      while (Clock::now() < end) parec.drain(fd, 50ms);
      parec_cpu = (cpu_seconds(parec.pid()) - cpu0) / (kSeconds - 0.5);
    }
  }
  ::close(fd);
  ::unlink(tone.c_str());

  std::printf("audio tap CPU per second of audio: launcher %.1f ms (idle launcher %.1f ms/s), parec %.1f ms\n",
              (tapped - idle / kSeconds) * 1000, idle / kSeconds * 1000, parec_cpu * 1000);
  std::printf("paplay start to first non-silent data (median of %zu): launcher %.0f ms, parec %.0f ms\n",
              delays.size(), median(delays) * 1000, median(parec_delays) * 1000);
}

void capture() {
  e2e::PrivateDesktop desk("1920x1080");
  velmor::peer::Backend b(desk.launch(bench::kBlankPage, "capture bench", "400x300"));
  b.send("PERMCHK w camera");
  b.wait_for("GOT w ", 20s);
  auto take = [&](int n) {
    std::string id = "c" + std::to_string(n);
    b.send("CAPTURE " + id);
    auto got = b.wait_for("GOT " + id + " ", 20s);
    if (!got) return;
    auto p = got->find("\"path\":\"");
    if (p != std::string::npos) ::unlink(got->substr(p + 8, got->find('"', p + 8) - p - 8).c_str());
  };
  take(0);  // warm
  int n = 0;
  double launcher = bench::best_seconds(10, [&] { take(++n); });
  std::string base = e2e::sh("DISPLAY=" + desk.display() + " " + VELMOR_CAPTURE_BASELINE_PATH + " 10");
  double bare = std::atof(base.c_str());
  std::printf("CAPTURE 1920x1080 (best of 10): launcher %.1f ms, bare gdk-pixbuf + PNG %.1f ms, ratio %.2f (goal <= 1.2)\n",
              launcher * 1000, bare * 1000, bare > 0 ? launcher / bare : 0);
}

}  // namespace

int main() {
  capture();
  audio_tap();
  return 0;
}
