// The validators on the page-call hot path: is a page's parameter text one
// JSON value (the CALL builder's check, json_accepts), and is a RET result
// UTF-8. Measured beside nlohmann-json's accept and simdjson's own parse and
// UTF-8 check, on call texts as velm.js writes them: small, 64 KiB and
// 1 MiB, plain and full of escapes, and a RET result.
//
// build/bench/json_validate_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "launcher/json_read.h"
#include "launcher/text.h"

#ifdef VELMOR_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

// A call's parameter array: one element, the call text {method, params} as
// a JSON string, the way __webview__.call stringifies it.
std::string call_params(std::size_t size, bool escapes) {
  std::string value;
  // Inside the call text JSON.stringify escapes quotes, backslashes and
  // line breaks and leaves other text as UTF-8; the parameter array escapes
  // the call text once more.
  const std::string_view piece = escapes ? "R\xc3\xa9pondre " R"(\\\"vite\\\"\\n)" "\xf0\x9f\x98\x80" R"( \\\\ tab\\t )"
                                         : "lorem ipsum dolor sit amet ";
  while (value.size() < size) value += piece;
  return R"(["{\"method\":\"store.set\",\"params\":{\"key\":\"notes\",\"value\":\")" + value + R"(\"}}"])";
}

// A RET result: an answer object with a list of records, non-ASCII as \u
// escapes the way Python's json module writes it.
std::string ret_result(std::size_t size) {
  std::string out = R"({"ok":true,"value":[)";
  for (int i = 0; out.size() < size; ++i) {
    if (i) out += ',';
    out += R"({"id":)" + std::to_string(i) + R"(,"name":"Caf\u00e9 )" + std::to_string(i) +
           R"(","done":false,"score":0.75,"tags":["a","b"]})";
  }
  return out + "]}";
}

struct Text {
  const char* name;
  std::string text;
};

const Text& text_of(int i) {
  static const Text texts[] = {
      {"call_small", call_params(40, false)},          {"call_64k", call_params(64 << 10, false)},
      {"call_1m", call_params(1 << 20, false)},        {"call_64k_escapes", call_params(64 << 10, true)},
      {"call_1m_escapes", call_params(1 << 20, true)}, {"ret_64k", ret_result(64 << 10)},
  };
  return texts[i];
}
constexpr int kTexts = 6;

// Runs `check` on the text numbered by the benchmark's argument.
template <class Check>
void measure(benchmark::State& state, Check check) {
  const Text& t = text_of(static_cast<int>(state.range(0)));
  state.SetLabel(t.name);
  for (auto _ : state) benchmark::DoNotOptimize(check(t.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.text.size()));
}

BENCHMARK_CAPTURE(measure, json_accepts, [](const std::string& s) { return velmor::json_accepts(s); })
    ->DenseRange(0, kTexts - 1);
// The JSON library's own check, which json_accepts falls back on.
BENCHMARK_CAPTURE(measure, nlohmann_accept, [](const std::string& s) { return nlohmann::json::accept(s); })
    ->DenseRange(0, kTexts - 1);
BENCHMARK_CAPTURE(measure, is_valid_utf8, [](const std::string& s) { return velmor::is_valid_utf8(s); })
    ->DenseRange(0, kTexts - 1);
BENCHMARK_CAPTURE(measure, is_valid_utf8_fast, [](const std::string& s) { return velmor::is_valid_utf8_fast(s); })
    ->DenseRange(0, kTexts - 1);

#ifdef VELMOR_BENCH_SIMDJSON
// The parser is kept between calls, as the launcher keeps one; the copy
// into padded memory that simdjson needs is part of each check.
BENCHMARK_CAPTURE(measure, simdjson_parse, [](const std::string& s) {
  static simdjson::dom::parser parser;
  simdjson::padded_string padded(s);
  return parser.parse(padded).error() == simdjson::SUCCESS;
})->DenseRange(0, kTexts - 1);
BENCHMARK_CAPTURE(measure, simdjson_validate_utf8,
                  [](const std::string& s) { return simdjson::validate_utf8(s.data(), s.size()); })
    ->DenseRange(0, kTexts - 1);

// What each makes of a string cut inside a surrogate pair, which a page's
// JSON.stringify writes and the launcher must pass on.
void print_lone_surrogates() {
  simdjson::dom::parser parser;
  for (std::string text : {R"(["\ud83d"])", R"(["\udc00"])", R"(["\ud83dx"])", R"(["\ud83d\ude00"])"}) {
    simdjson::padded_string padded(text);
    std::printf("lone surrogates: %-16s simdjson %-8s json_accepts %s\n", text.c_str(),
                parser.parse(padded).error() == simdjson::SUCCESS ? "accepts" : "refuses",
                velmor::json_accepts(text) ? "accepts" : "refuses");
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Every text is JSON, so each check runs to the end of it.
  for (int i = 0; i < kTexts; ++i) {
    const Text& t = text_of(i);
    if (!velmor::json_accepts(t.text)) {
      std::fprintf(stderr, "%s is not JSON\n", t.name);
      return 1;
    }
  }
#ifdef VELMOR_BENCH_SIMDJSON
  print_lone_surrogates();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
