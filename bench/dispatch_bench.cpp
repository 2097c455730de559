// Reader throughput: a realistic mix of command lines cut from reads of the
// reader's size and run through the command table, against a baseline that only
// splits the same bytes at line feeds with memchr.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "launcher/commands.h"
#include "launcher/dispatcher.h"
#include "launcher/line_cutter.h"

namespace {

// A backend's traffic: mostly answers to page calls and pushed events,
// with window, query, notification and menu commands in between. Scripts
// are wire-escaped as a backend writes them (only backslashes and line
// breaks need escapes).
std::string make_input(std::size_t lines) {
  std::mt19937 rng(42);
  const std::string payload =
      R"({"done":42,"total":100,"label":"Syncing files","items":[{"name":"report.pdf","size":48213},)"
      R"({"name":"notes.txt","size":1200}],"path":"C:\\Users\\me"})";
  const std::string result =
      R"({"ok":true,"value":{"items":[1,2,3,4,5,6,7,8],"name":"report.pdf","size":48213,"tags":["a","b"]}})";
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    switch (rng() % 20) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6:
        out += "RET " + std::to_string(rng()) + "abcdef0123456789abcdef 0 " + result;
        break;
      case 7: case 8: case 9: case 10:
        out += "EVAL window.__emit(\"progress\"," + payload + ")";
        break;
      case 11: out += "EVAL@settings window.__emit(\"log\",\"line one\\nline two\")"; break;
      case 12: out += "RET q" + std::to_string(i) + " 0 " + result; break;
      case 13: out += "GET q" + std::to_string(i) + " screens"; break;
      case 14: out += "WINOP@w1 pos 120 80"; break;
      case 15: out += "NOTIFY n" + std::to_string(i) + "\tBuild finished\tAll 12 targets are up to date\t\t1\treply"; break;
      case 16: out += "TITLE My Application - document " + std::to_string(i); break;
      case 17: out += "CLIPWRITE hello\\tworld\t<b>hello</b>\t\t"; break;
      case 18: out += "SIZE@w1 800 600"; break;
      default: out += "MENUUPD save\tSave\t\t1"; break;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// With an argument ("table" or "owned"), only that path runs, over and
// over, for a profiler.
int main(int argc, char** argv) {
  const std::size_t lines = 400000;
  const std::string input = make_input(lines);
  const int runs = 11;

  std::size_t base_count = 0;
  auto baseline = [&] {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t count = 0, bytes = 0;
    const char* p = input.data();
    const char* end = p + input.size();
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (!lf) break;
      bytes += lf - p;
      ++count;
      p = lf + 1;
    }
    bench::keep(bytes);
    base_count = count;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };

  // The reader's path: cut lines from reads of the reader's size and run
  // the table. The table undoes escapes in place, so each run gets a fresh
  // copy of the input, made outside the timing (it stands for what read()
  // delivers). `own` also makes each record independent of the buffer, as
  // a record that outlives its line must be (the reader itself hands
  // handlers the record in place).
  std::string scratch;
  std::size_t ours_count = 0;
  auto reader = [&](bool own) {
    std::size_t count = 0;
    velmor::LineCutter cutter;
    velmor::CommandParser parser;
    velmor::Command cmd;
    scratch = input;
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t off = 0; off < scratch.size(); off += velmor::Reader::kChunk) {
      std::size_t n = std::min(velmor::Reader::kChunk, scratch.size() - off);
      cutter.feed(scratch.data() + off, n, [&](char* line, std::size_t len) {
        if (parser.parse_in_place(line, len, cmd) != velmor::Cmd::none) {
          ++count;
          if (own) cmd.own();
        }
      });
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bench::keep(cmd);
    ours_count = count;
    return seconds;
  };
  if (argc > 1) {
    const bool own = std::string_view(argv[1]) == "owned";
    double best = 1e30;
    for (int i = 0; i < 10 * runs; ++i) best = std::min(best, reader(own));
    std::printf("%s: %10.0f lines/s\n", own ? "records owned" : "line cutter + table", ours_count / best);
    return 0;
  }
  // Runs taken in turn, so each kind sees the same load; the best of each.
  double base = 1e30, ours = 1e30, owned = 1e30;
  for (int i = 0; i < runs; ++i) {
    base = std::min(base, baseline());
    ours = std::min(ours, reader(false));
    owned = std::min(owned, reader(true));
  }

  std::printf("input: %zu lines, %.1f MB\n", lines, input.size() / 1e6);
  std::printf("memchr baseline:        %10.0f lines/s  (%zu lines)\n", base_count / base, base_count);
  std::printf("line cutter + table:    %10.0f lines/s  (%zu recognised)\n", ours_count / ours, ours_count);
  std::printf("  + records owned:       %10.0f lines/s\n", ours_count / owned);
  std::printf("ratio (ours / baseline time): %.2f  (goal: at most 2.5); with owned records %.2f\n", ours / base,
              owned / base);
  return 0;
}
