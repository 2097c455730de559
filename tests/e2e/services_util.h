// Helpers for the end-to-end tests of the desktop services: commands that
// answer with one GOT line, and the session's own tools.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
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
inline std::string shell_word(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace e2e

namespace e2e {

// A PulseAudio server of the test's own, with one null sink "tap_sink" as
// its default (unless `with_sink` is false), so what plays there is the
// test's alone. `server()` is its address for PULSE_SERVER.
class PrivatePulse {
 public:
  explicit PrivatePulse(bool with_sink = true) {
    char tmpl[] = "/tmp/velmor-pulse-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    server_ = "unix:" + dir_ + "/native";
    std::string script = "load-module module-native-protocol-unix socket=" + dir_ + "/native auth-anonymous=1\n";
    if (with_sink) {
      script +=
          "load-module module-null-sink sink_name=tap_sink rate=48000 channels=2\n"
          "set-default-sink tap_sink\n";
    }
    sh("printf %s " + shell_word(script) + " > " + dir_ + "/pa.pa");
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
      ::setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
      // The session's server owns the bus names; this one stays off the bus.
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
      std::string log = dir_ + "/log";
      std::FILE* f = std::freopen(log.c_str(), "w", stderr);
      (void)f;
      std::string pa = dir_ + "/pa.pa";
      ::execlp("pulseaudio", "pulseaudio", "-n", "-F", pa.c_str(), "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--disallow-exit", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    eventually([&] { return answers(); });
  }
  ~PrivatePulse() {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    sh("rm -rf " + shell_word(dir_));
  }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  const std::string& server() const { return server_; }
  bool answers() const { return sh(tool("pactl info") + " >/dev/null 2>&1; echo $?") == "0"; }
  // A Pulse tool's command line against this server.
  std::string tool(const std::string& cmd) const { return "PULSE_SERVER=" + shell_word(server_) + " " + cmd; }

 private:
  std::string dir_, server_;
  pid_t daemon_ = -1;
};

}  // namespace e2e
