// Web content against bare WebKitGTK, in the same run:
//  - navigation approval: from starting a navigation (a script sets
//    location.href) to NAV commit, with this backend answering NAVQ at
//    once, against a bare policy handler that allows at once (goal: at most
//    1.2 times);
//  - a PDF of a 50-page document, PDF to GOT, against WebKit's own print
//    operation driven directly;
//  - a large network-share file read whole by a page through the share
//    scheme, against cat of the same file, with the launcher's resident size
//    before and after (it must stay flat: no whole-file buffer).
//
// Run inside a desktop session: tests/session.sh build/bench/web_bench [MiB]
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

void navigation(e2e::HttpServer& http) {
  std::string a = http.url("/a"), b_url = http.url("/b");
  std::vector<double> launcher_ms;
  {
    Backend b(launch(a));
    if (!allow_next(b) || !b.wait_for(nav("finish", a), 20s)) return;
    for (int i = 0; i < kRounds; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      b.send("EVAL location.href = '" + b_url + "'");
      if (!allow_next(b)) return;
      auto t1 = std::chrono::steady_clock::now();
      if (!b.wait_for(nav("commit", b_url), 20s)) return;
      // WEB_BENCH_SPLIT: where the time goes, round by round.
      if (std::getenv("WEB_BENCH_SPLIT"))
        std::printf("  to NAVQ %.2f ms, NAVR to commit %.2f ms\n",
                    std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count());
      launcher_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      b.wait_for(nav("finish", b_url), 20s);
      b.send("EVAL location.href = '" + a + "'");
      if (!allow_next(b) || !b.wait_for(nav("finish", a), 20s)) return;
    }
  }
  std::vector<double> bare_ms;
  {
    bench::Child c({VELMOR_WEB_BASELINE_PATH, "nav", a, b_url, std::to_string(kRounds)});
    while (auto l = c.line(60s)) {
      if (l->rfind("NAV ", 0) == 0) bare_ms.push_back(std::atof(l->c_str() + 4) / 1000.0);
      if (*l == "DONE") break;
    }
  }
  double l = median(launcher_ms), w = median(bare_ms);
  std::printf("navigation to commit: launcher %.2f ms, bare WebKit %.2f ms (median of %d): %.2fx (goal <= 1.2x)\n", l, w,
              kRounds, w > 0 ? l / w : 0);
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

void share(long mib) {
  std::string root = sh("mktemp -d /tmp/velmor-bench-XXXXXX");
  sh("mkdir -p " + root + "/host/share");
  std::string file = root + "/host/share/big.bin";
  sh("head -c " + std::to_string(mib) + "M /dev/urandom > " + file);
  FILE* f = std::fopen((root + "/host/share/page.html").c_str(), "w");
  std::fputs("<!doctype html><title>big</title><script>window.report = (tag, v) => window.__invoke("
             "JSON.stringify({method: 'report', params: {tag, v}}));"
             "addEventListener('DOMContentLoaded', () => report('ready', 1));</script>",
             f);
  std::fclose(f);
  double cat_s = bench::best_seconds(3, [&] { sh("cat " + file + " > /dev/null"); });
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
  auto t0 = std::chrono::steady_clock::now();
  b.send(
      "EVAL (async () => { const r = await fetch('big.bin', {headers: {Range: 'bytes=0-'}}); const rd = r.body.getReader(); "
      "let n = 0; for (;;) { const { done, value } = await rd.read(); if (done) break; n += value.length; } "
      "report('bytes-read', n); })().catch((e) => report('bytes-read', String(e)))");
  std::optional<std::string> done;
  while (!done) {
    done = b.wait_for(call_with("bytes-read"), 200ms);
    peak = std::max(peak, bench::status_kb(b.pid(), "VmRSS:"));
    if (std::chrono::steady_clock::now() - t0 > 300s) break;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double rate = mib / s, cat_rate = mib / cat_s;
  std::printf("share file of %ld MiB streamed whole: %.0f MiB/s, cat %.0f MiB/s: %.2fx (goal >= 0.5x); "
              "launcher RSS %ld kB before, %ld kB at most while streaming (%s)\n",
              mib, rate, cat_rate, rate / cat_rate, before, peak, done ? done->substr(done->find("bytes-read")).c_str() : "no answer");
  sh("rm -rf " + root);
}

}  // namespace

int main(int argc, char** argv) {
  long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  e2e::HttpServer http;
  http.route("/a", [](const e2e::HttpRequest&) { return e2e::HttpResponse::html("<!doctype html><title>A</title><p>a"); });
  http.route("/b", [](const e2e::HttpRequest&) { return e2e::HttpResponse::html("<!doctype html><title>B</title><p>b"); });
  navigation(http);
  pdf();
  share(mib);
  return 0;
}
