/*
 * Collects facts about the running Linux system into one JSON object, trying a second source where
 * the first is silent and storing null or a default where none answers. The two text helpers,
 * arch_name() and os_release_name(), work on their argument alone and can be called without
 * touching the system.
 */
#include "system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace demo {

using velmor::peer::Json;

namespace {

// A shell-style os-release value: "double", 'single' or bare.
std::string unquoted(std::string_view v) {
  // The length check keeps a lone quote character from counting as both opening and closing quote.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    bool dq = v.front() == '"';
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Within double quotes a\"b becomes a"b; within single quotes the backslash stays.
      if (dq && v[i] == '\\' && i + 1 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}

Json env_or_null(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to the empty text counts as unset.
  return v && *v ? Json(v) : Json();
}

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

}  // namespace

std::string arch_name(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x86_64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  return std::string(machine);
}

std::string os_release_name(std::string_view text) {
  std::string pretty, name;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    // The offsets 12 and 5 are the lengths of the matched prefixes. A repeated key overrides the
    // earlier one.
    if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = unquoted(std::string_view(line).substr(12));
    else if (line.rfind("NAME=", 0) == 0) name = unquoted(std::string_view(line).substr(5));
  }
  if (!pretty.empty()) return pretty;
  if (!name.empty()) return name;
  return "Linux";
}

Json system_info() {
  Json info = Json::object();
  utsname u{};
  bool have_uname = ::uname(&u) == 0;
  info.set("os", "linux");
  info.set("arch", have_uname ? Json(arch_name(u.machine)) : Json());

  Json session = env_or_null("XDG_SESSION_TYPE");
  if (session.is_null()) {
    // Wayland is tested first because a Wayland session commonly sets DISPLAY too, for X11
    // programs.
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) session = "wayland";
    else if (const char* d = std::getenv("DISPLAY"); d && *d) session = "x11";
  }
  info.set("session", session);
  info.set("desktop", env_or_null("XDG_CURRENT_DESKTOP"));

  std::string release = read_text("/etc/os-release");
  if (release.empty()) release = read_text("/usr/lib/os-release");
  info.set("distro", os_release_name(release));
  info.set("kernel", have_uname ? Json(std::string(u.sysname) + " " + u.release) : Json());
  // The zeroed buffer and the byte held back below keep a truncated name terminated.
  char host[HOST_NAME_MAX + 1] = {};
  info.set("hostname", ::gethostname(host, sizeof host - 1) == 0 ? Json(host) : Json());
  return info;
}

}  // namespace demo
