// The probe page fixture shared by the end-to-end tests of the main
// window's page calls: a launcher on a test page, the calls it sends, and
// the values the page reports back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e_util.h"
#include "launcher/text.h"
#include "velmor/json.h"
#include "velmor/peer.h"

namespace e2e {

using velmor::peer::Backend;
using velmor::peer::Json;
using velmor::peer::LaunchOptions;
using velmor::peer::PageCall;
using velmor::peer::parse_page_call;

inline const std::string kPages = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/engine/";
inline const std::string kProbe = kPages + "probe.html";

struct Call {
  std::string id;
  PageCall page;
};

inline std::optional<Call> read_call(std::string_view line) {
  if (!velmor::starts_with(line, "CALL ")) return std::nullopt;
  line.remove_prefix(5);
  std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  auto page = parse_page_call(line.substr(sp + 1));
  if (!page) return std::nullopt;
  return Call{std::string(line.substr(0, sp)), std::move(*page)};
}

// A launcher on a page, with this backend answering its calls: "echo" with
// its own parameters, "hold" and "burst" not at all (the test does), and
// everything else (the page library's own calls, reports) with null.
class Page {
 public:
  explicit Page(LaunchOptions o) : b_(std::move(o)) {
    b_.on_call([](std::string_view, std::string_view params) -> std::optional<std::pair<int, std::string>> {
      auto call = parse_page_call(params);
      if (call && (call->method == "hold" || call->method == "burst")) return std::nullopt;
      if (call && call->method == "echo") return std::pair(0, call->params.dump());
      return std::pair(0, std::string("null"));
    });
  }
  explicit Page(const std::string& page = kProbe) : Page(launch(page)) {}

  Backend& backend() { return b_; }

  void eval(std::string_view js) { ASSERT_TRUE(b_.send("EVAL " + velmor::wire_escaped(js))); }

  // The next call to `method` (and where it came from).
  std::optional<Call> wait_call(std::string_view method, std::chrono::milliseconds timeout = 20s) {
    std::optional<Call> found;
    b_.wait_for(
        [&](std::string_view line) {
          auto c = read_call(line);
          if (c && c->page.method == method) found = std::move(c);
          return found.has_value();
        },
        timeout);
    return found;
  }

  // What the page reported under `tag`; null on time-out.
  Json report(std::string_view tag, std::chrono::milliseconds timeout = 20s) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      auto c = wait_call("report", std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!c) break;
      if (c->page.params["tag"].as_string() == tag) return c->page.params["v"];
    }
    ADD_FAILURE() << "no report " << tag;
    return {};
  }

  // Waits until the probe page has loaded (scripts sent before that land in
  // the document it replaces).
  void ready() { ASSERT_FALSE(report("ready").is_null()); }

  // Evaluates `expr` in the page and returns its value.
  Json value(const std::string& expr) {
    std::string tag = "v" + std::to_string(++seq_);
    eval("report('" + tag + "', (" + expr + "))");
    return report(tag);
  }

 private:
  Backend b_;
  int seq_ = 0;
};

inline LaunchOptions with_env(LaunchOptions o, std::vector<std::pair<std::string, std::string>> env) {
  for (auto& e : env) o.env.push_back(std::move(e));
  return o;
}

}  // namespace e2e
