// What kind of test session (tests/session.sh) the tests run in.
#pragma once

#include <cstdlib>
#include <string_view>

namespace e2e {

// True inside tests/session.sh with VELMOR_SESSION_MONITORS=2: two monitors
// on an X server of this test run alone, so a test may rearrange them
// (restoring them when it ends). Tests named TwoMonitors* run there (ctest
// e2e_two_monitors) and skip themselves everywhere else.
inline bool two_monitor_session() {
  const char* v = std::getenv("VELMOR_SESSION_MONITORS");
  return v && std::string_view(v) == "2";
}

}  // namespace e2e
