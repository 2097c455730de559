// Web content against bare WebKitGTK, in the same run:
//  - navigation approval: from starting a navigation (the page clicks a
//    link, or a script sets location.href) to NAV commit, with this backend
//    answering NAVQ at once, against a bare policy handler that allows at
//    once, in alternating rounds (goal: at most 1.2 times);
//  - a PDF of a 50-page document, PDF to GOT, against WebKit's own print
//    operation driven directly;
//  - a large network-share file read whole by a page through the share
//    scheme, against the same script in bare WebKitGTK reading the file from
//    file:// and from a bare custom scheme serving g_file_read's stream
//    (goal: at least as fast as the faster), with the launcher's resident
//    size before, during and after (it must stay flat: no whole-file
//    buffer).
//
// Run inside a desktop session: tests/session.sh build/bench/web_bench [MiB]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "baseline/child.h"
#include "bench_util.h"
#include "http_server.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using velmor::peer::Backend;

constexpr int kRounds = 30;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using bench::sh;

velmor::peer::LaunchOptions launch(std::string page, std::vector<std::pair<std::string, std::string>> env = {}) {
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = std::move(page);
  o.env = std::move(env);
  return o;
}

std::string nav(std::string_view kind, const std::string& url) {
  return R"(NAV {"window":"main","kind":")" + std::string(kind) + R"(","url":")" + url + "\"}";
}

// Answers the next NAVQ at once.
bool allow_next(Backend& b) {
  auto q = b.wait_for("NAVQ ", 20s);
  if (!q) return false;
  std::string_view l = *q;
  std::size_t a = l.find(' ') + 1;
  return b.send("NAVR " + std::string(l.substr(a, l.find(' ', a) - a)) + " allow");
}

// The bare engine's navigation mode, driven line by line on its standard
// input.
class BareNav {
 public:
  BareNav(const std::string& a, const std::string& b) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(VELMOR_WEB_BASELINE_PATH, VELMOR_WEB_BASELINE_PATH, "nav", a.c_str(), b.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~BareNav() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() { return line().value_or("") == "READY"; }
  // Milliseconds from the start of the navigation to B's commit; the page is
  // back on A when it returns. Nothing when it failed.
  std::optional<double> go(const char* how) {
    std::string cmd = std::string(how) + "\n";
    if (::write(in_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size())) return std::nullopt;
    auto l = line();
    if (!l || l->rfind("NAV ", 0) != 0 || !ready()) return std::nullopt;
    return std::atof(l->c_str() + 4) / 1000.0;
  }

 private:
  std::optional<std::string> line() {
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      pollfd p{out_, POLLIN, 0};
      char chunk[4096];
      if (::poll(&p, 1, 20000) <= 0) return std::nullopt;
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

struct Spread {
  double median, low, high;  // low and high: the first and third quartile
};
Spread spread_of(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() / 4], v[v.size() * 3 / 4]};
}

void navigation(e2e::HttpServer& http) {
  std::string a = http.url("/a"), b_url = http.url("/b");
  Backend b(launch(a));
  if (!allow_next(b) || !b.wait_for(nav("finish", a), 20s)) {
    std::puts("navigation: the launcher did not load the first page");
    return;
  }
  BareNav bare(a, b_url);
  if (!bare.ready()) {
    std::puts("navigation: the bare engine did not load the first page");
    return;
  }
  const bool split = std::getenv("WEB_BENCH_SPLIT") != nullptr;
  // One navigation of the launcher to B, answered at once, and back to A.
  auto launcher_go = [&](const std::string& script) -> std::optional<double> {
    auto t0 = std::chrono::steady_clock::now();
    b.send("EVAL " + script);
    if (!allow_next(b)) return std::nullopt;
    auto t1 = std::chrono::steady_clock::now();
    if (!b.wait_for(nav("commit", b_url), 20s)) return std::nullopt;
    auto t2 = std::chrono::steady_clock::now();
    // WEB_BENCH_SPLIT: where the time goes, round by round.
    if (split)
      std::printf("  to NAVQ %.2f ms, NAVR to commit %.2f ms\n",
                  std::chrono::duration<double, std::milli>(t1 - t0).count(),
                  std::chrono::duration<double, std::milli>(t2 - t1).count());
    if (!b.wait_for(nav("finish", b_url), 20s)) return std::nullopt;
    b.send("EVAL location.href = '" + a + "'");
    if (!allow_next(b) || !b.wait_for(nav("finish", a), 20s)) return std::nullopt;
    return std::chrono::duration<double, std::milli>(t2 - t0).count();
  };
  struct Form {
    const char* name;
    const char* bare;
    std::string script;
    std::vector<double> launcher_ms, bare_ms;
  } forms[] = {
      {"link click", "click", "document.getElementById('l').click()", {}, {}},
      {"location.href", "href", "location.href = '" + b_url + "'", {}, {}},
  };
  // Alternating rounds: each form once in the launcher, once bare.
  for (int i = 0; i < kRounds; ++i) {
    for (Form& f : forms) {
      auto l = launcher_go(f.script);
      auto w = bare.go(f.bare);
      if (!l || !w) {
        std::printf("navigation: round %d of %s failed\n", i, f.name);
        return;
      }
      f.launcher_ms.push_back(*l);
      f.bare_ms.push_back(*w);
    }
  }
  for (const Form& f : forms) {
    Spread l = spread_of(f.launcher_ms), w = spread_of(f.bare_ms);
    std::printf("%s to NAV commit, backend answering at once: launcher %.2f ms [%.2f-%.2f], bare WebKit %.2f ms "
                "[%.2f-%.2f] (median [quartiles] of %d alternating rounds): %.2fx (goal <= 1.2x)\n",
                f.name, l.median, l.low, l.high, w.median, w.low, w.high, kRounds, w.median > 0 ? l.median / w.median : 0);
  }
}

void pdf() {
  std::string dir = sh("mktemp -d /tmp/velmor-bench-XXXXXX");
  std::string page = dir + "/fifty.html";
  std::string html = "<!doctype html><meta charset=utf-8><style>section + section { page-break-before: always; }"
                     "section { font: 18px serif; }</style>";
  for (int i = 1; i <= 50; ++i) {
    html += "<section><h1>Page " + std::to_string(i) + "</h1>";
    for (int p = 0; p < 8; ++p) html += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>";
    html += "</section>";
  }
  FILE* f = std::fopen(page.c_str(), "w");
  std::fputs(html.c_str(), f);
  std::fclose(f);
  double launcher_s = 1e9, bare_s = 1e9;
  {
    Backend b(launch(page));
    if (!b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s)) return;
    for (int i = 0; i < 3; ++i) {
      std::string id = std::to_string(i);
      auto t0 = std::chrono::steady_clock::now();
      b.send("PDF " + id + " " + dir + "/l" + id + ".pdf");
      if (!b.wait_for("GOT " + id + " ", 120s)) return;
      launcher_s = std::min(launcher_s, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  for (int i = 0; i < 3; ++i) {
    bench::Child c({VELMOR_WEB_BASELINE_PATH, "pdf", page, dir + "/w.pdf"});
    while (auto l = c.line(120s)) {
      if (l->rfind("PDF ", 0) == 0) {
        bare_s = std::min(bare_s, std::atof(l->c_str() + 4) / 1e6);
        break;
      }
    }
  }
  std::string pages = sh("pdfinfo " + dir + "/l0.pdf 2>/dev/null | sed -n 's/^Pages: *//p'");
  std::printf("PDF of 50 pages (%s in the file): launcher %.0f ms, WebKit's print operation %.0f ms (best of 3): %.2fx\n",
              pages.c_str(), launcher_s * 1000, bare_s * 1000, bare_s > 0 ? launcher_s / bare_s : 0);
  sh("rm -rf " + dir);
}

// One run of the share page's read of big.bin in a bare WebKitGTK ("file"
// or "scheme"); MiB/s, 0 when it failed.
double bare_share_rate(const char* mode, const std::string& dir, long mib) {
  bench::Child c({VELMOR_WEB_BASELINE_PATH, "share", mode, dir});
  while (auto l = c.line(300s)) {
    long long us = 0, bytes = 0;
    if (std::sscanf(l->c_str(), "SHARE %lld %lld", &us, &bytes) == 2)
      return bytes == (mib << 20) && us > 0 ? mib / (us / 1e6) : 0;
    if (*l == "DONE") break;
  }
  return 0;
}

void share(long mib) {
  constexpr int kShareRounds = 5;
  std::string root = sh("mktemp -d /tmp/velmor-bench-XXXXXX");
  std::string dir = root + "/host/share";
  sh("mkdir -p " + dir);
  sh("head -c " + std::to_string(mib) + "M /dev/urandom > " + dir + "/big.bin");
  FILE* f = std::fopen((dir + "/page.html").c_str(), "w");
  std::fputs("<!doctype html><title>big</title><script>window.report = (tag, v) => window.__invoke("
             "JSON.stringify({method: 'report', params: {tag, v}}));"
             "addEventListener('DOMContentLoaded', () => report('ready', 1));</script>",
             f);
  std::fclose(f);
  Backend b(launch(std::string(VELMOR_SOURCE_DIR) + "/bench/baseline/blank.html",
                   {{"VELMOR_TEST_SHARE_ROOT", root}}));
  b.on_call([](std::string_view, std::string_view) { return std::optional(std::pair(0, std::string("null"))); });
  if (!b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s)) return;
  b.send("EVAL location.href = 'file://host/share/page.html'");
  auto call_with = [](std::string_view word) {
    return [word](std::string_view l) { return l.rfind("CALL ", 0) == 0 && l.find(word) != l.npos; };
  };
  if (!b.wait_for(call_with("ready"), 20s)) {
    std::puts("share file: the share page did not load");
    return;
  }
  long before = bench::status_kb(b.pid(), "VmRSS:");
  long peak = before;
  std::string expected = ":" + std::to_string(mib << 20) + "}";
  std::vector<double> launcher, file, scheme;
  bool all_read = true;
  // Alternating rounds: the same script in the launcher's page and in the
  // two bare engines.
  for (int round = 0; round < kShareRounds; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    b.send(
        "EVAL (async () => { const r = await fetch('big.bin'); const rd = r.body.getReader(); "
        "let n = 0; for (;;) { const { done, value } = await rd.read(); if (done) break; n += value.length; } "
        "report('bytes-read', n); })().catch((e) => report('bytes-read', String(e)))");
    std::optional<std::string> done;
    while (!done) {
      done = b.wait_for(call_with("bytes-read"), 200ms);
      peak = std::max(peak, bench::status_kb(b.pid(), "VmRSS:"));
      if (std::chrono::steady_clock::now() - t0 > 300s) break;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    all_read = all_read && done && done->find(expected) != std::string::npos;
    launcher.push_back(mib / s);
    file.push_back(bare_share_rate("file", dir, mib));
    scheme.push_back(bare_share_rate("scheme", dir, mib));
  }
  long after = bench::status_kb(b.pid(), "VmRSS:");
  auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::to_string(static_cast<long>(v.front())) + "-" + std::to_string(static_cast<long>(v.back()));
  };
  double l = median(launcher), fr = median(file), sr = median(scheme), best = std::max(fr, sr);
  std::printf("share file of %ld MiB streamed whole by a page (median of %d, MiB/s, spread in brackets): launcher %.0f "
              "[%s], bare file:// fetch %.0f [%s], bare custom scheme %.0f [%s]: %.2fx the faster (goal >= 1.0x)%s\n"
              "  launcher RSS %ld kB before, %ld kB at most while streaming, %ld kB after\n",
              mib, kShareRounds, l, spread(launcher).c_str(), fr, spread(file).c_str(), sr, spread(scheme).c_str(),
              best > 0 ? l / best : 0, all_read ? "" : " (a read came short or failed)", before, peak, after);
  sh("rm -rf " + root);
}

}  // namespace

int main(int argc, char** argv) {
  long mib = argc > 1 ? std::atol(argv[1]) : 256;
  e2e::HttpServer http;
  http.route("/a", [](const e2e::HttpRequest&) {
    return e2e::HttpResponse::html("<!doctype html><title>A</title><p><a id=l href=\"/b\">b</a>");
  });
  http.route("/b", [](const e2e::HttpRequest&) { return e2e::HttpResponse::html("<!doctype html><title>B</title><p>b"); });
  // WEB_BENCH_ONLY=nav|pdf|share: that part alone.
  const char* only = std::getenv("WEB_BENCH_ONLY");
  auto wanted = [only](std::string_view part) { return !only || part == only; };
  if (wanted("nav")) navigation(http);
  if (wanted("pdf")) pdf();
  if (wanted("share")) share(mib);
  return 0;
}
