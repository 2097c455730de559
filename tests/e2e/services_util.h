// Helpers for the end-to-end tests of the desktop services: commands that
// answer with one GOT line, and the session's own tools.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e_util.h"
#include "velmor/json.h"
#include "velmor/peer.h"

namespace e2e {

// Sends `line` and returns the JSON of the reply "GOT <id> ..." (events on
// the way are skipped); the empty text on time-out.
inline std::string ask(velmor::peer::Backend& b, const std::string& id, const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  if (!b.send(line)) return {};
  std::string prefix = "GOT " + id + " ";
  auto got = b.wait_for(prefix, timeout);
  return got ? got->substr(prefix.size()) : std::string();
}

inline velmor::peer::Json parsed(const std::string& json) {
  auto j = velmor::peer::Json::parse(json);
  EXPECT_TRUE(j) << json;
  return j ? *j : velmor::peer::Json();
}

// A shell word for `s` (single quotes).
inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace e2e
