// Shared by the web-content tests: a launcher on a page of a loopback HTTP
// server, reading its events by prefix, and a desktop handler that records
// what the launcher hands to the system's browser and mail program.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_util.h"
#include "http_server.h"
#include "page_fixture.h"
#include "velmor/peer.h"

namespace e2e {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline const std::string kProbePath = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/engine/probe.html";
inline std::string kProbeFileUrl() { return "file://" + kProbePath; }

// A page that reports back through page calls (see page_fixture.h).
inline std::string probe_html(std::string_view title, std::string_view body = {}) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + std::string(title) +
         "</title><script>window.report = (tag, v) => window.__invoke(JSON.stringify({method: 'report', "
         "params: {tag, v}}));</script></head><body>" +
         std::string(body) + "</body></html>";
}

// A private folder with XDG data and config homes in which the default
// handler of http, https and mailto URIs appends each URI it gets to a
// file. Give its environment to the launcher.
class DesktopHandler {
 public:
  explicit DesktopHandler(const std::string& dir) : dir_(dir) {
    sh("mkdir -p '" + dir_ + "/data/applications' '" + dir_ + "/config'");
    write_file(dir_ + "/open.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir_ + "/opened'\n");
    ::chmod((dir_ + "/open.sh").c_str(), 0755);
    write_file(dir_ + "/data/applications/velmor-test-open.desktop",
               "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + dir_ +
                   "/open.sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
    write_file(dir_ + "/config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=velmor-test-open.desktop\n"
               "x-scheme-handler/https=velmor-test-open.desktop\nx-scheme-handler/mailto=velmor-test-open.desktop\n");
  }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"XDG_DATA_HOME", dir_ + "/data"}, {"XDG_CONFIG_HOME", dir_ + "/config"}};
  }
  // The URIs opened so far, waiting up to `timeout` for at least `count`.
  std::vector<std::string> opened(std::size_t count = 0, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::vector<std::string> out;
    eventually([&] {
      out.clear();
      std::istringstream in(read_file(dir_ + "/opened"));
      for (std::string l; std::getline(in, l);) out.push_back(l);
      return out.size() >= count;
    }, timeout);
    return out;
  }

 private:
  std::string dir_;
};

// Lines of `b`'s history that begin with `prefix`.
inline std::vector<std::string> lines_with(const velmor::peer::Backend& b, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& l : b.history()) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

// The token of a NAVQ or POPUPQ line.
inline std::string token_of(std::string_view line) {
  std::size_t a = line.find(' ') + 1;
  return std::string(line.substr(a, line.find(' ', a) - a));
}

// Lets the launcher work through what it has been sent: a round trip
// through a command with a reply.
inline void sync(velmor::peer::Backend& b) {
  static int n = 0;
  std::string id = "sync" + std::to_string(++n);
  ASSERT_TRUE(b.send("COOKIES " + id + " sync"));
  ASSERT_TRUE(b.wait_for("GOT " + id + " ", std::chrono::seconds(20)));
}

}  // namespace e2e
