// velmor-test-services (tests/services/test_services.cpp) as a child of the
// test: the desktop's notification server, file manager, screensaver, idle monitor and
// logind, on the buses the test gives it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "desktop_services.h"

namespace e2e {

class TestServices {
 public:
  // `session_bus`: the bus for the session services; `args`: the program's
  // options (see test_services.cpp).
  TestServices(const std::string& session_bus, std::vector<std::string> args)
      : child_(argv(std::move(args)), {{"DBUS_SESSION_BUS_ADDRESS", session_bus}}) {
    if (child_.read_line() != "ready") throw std::runtime_error("velmor-test-services did not start");
  }

  // The rest of the next printed line whose first word is `kind` (lines of
  // other kinds are kept for later calls); nullopt on time-out.
  std::optional<std::string> next(const std::string& kind, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (auto rest = match(*it, kind)) {
        kept_.erase(it);
        return rest;
      }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::string line = child_.read_line(left);
      if (line.empty()) return std::nullopt;
      if (auto rest = match(line, kind)) return rest;
      kept_.push_back(std::move(line));
    }
  }

  // Runs one command; true when it answered "ok".
  bool run(const std::string& command) { return child_.write_line(command) && next("ok").has_value(); }

 private:
  static std::optional<std::string> match(const std::string& line, const std::string& kind) {
    if (line == kind) return std::string();
    if (line.compare(0, kind.size() + 1, kind + " ") == 0) return line.substr(kind.size() + 1);
    return std::nullopt;
  }
  static std::vector<std::string> argv(std::vector<std::string> args) {
    args.insert(args.begin(), VELMOR_TEST_SERVICES_PATH);
    return args;
  }
  Child child_;
  std::deque<std::string> kept_;
};

}  // namespace e2e
