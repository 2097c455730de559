// Hand-off and process modes. A hand-off is one line for a running
// instance; when none is there, --open starts the application and hands the
// line to it once it listens. Reaching the instance and starting programs
// is the operating system's part (handoff_os.h).
//
// Pure: no GTK, GLib or X11 here.
#include "launcher/handoff.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "launcher/handoff_os.h"
#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

namespace {

constexpr int kDelivered = 0;
constexpr int kNotDelivered = 1;
constexpr int kRefused = 2;
constexpr int kCannotRun = 127;

// 0 delivered, 1 nothing there (or the write failed), 2 refused.
int send_line(std::string_view path, std::string_view line) {
  switch (os::deliver_line(path, line)) {
    case os::Delivery::delivered:
      return kDelivered;
    case os::Delivery::refused:
      return kRefused;
    case os::Delivery::nothing_there:
      break;
  }
  return kNotDelivered;
}

std::string with_line_feed(std::string s) {
  s.push_back('\n');
  return s;
}

std::string open_payload(std::string_view target) {
  if (target.empty()) return R"({"activate":true})";
  const bool exists = os::path_exists(std::string(target));
  JsonWriter w;
  w.object();
  if (target.find("://") != std::string_view::npos && !exists)
    w.member("url", target);
  else
    w.key("paths").array().value(target).end();
  return std::move(w.end()).take();
}

std::vector<std::string> program_args(const std::vector<std::string_view>& args) {
  return std::vector<std::string>(args.begin() + 2, args.end());
}

}  // namespace

int run_handoff(const std::vector<std::string_view>& args) {
  if (args.size() != 4) return kNotDelivered;
  return send_line(args[2], with_line_feed(std::string(args[3])));
}

int run_open(const std::vector<std::string_view>& args) {
  if (args.size() < 4) return kNotDelivered;
  const std::string_view socket_path = args[2];
  const std::string exe(args[3]);
  const std::string line = with_line_feed(open_payload(args.size() > 4 ? args[4] : std::string_view{}));
  int result = send_line(socket_path, line);
  if (result != kNotDelivered) return result;

  // Nothing listens: start the application in its own folder and wait for
  // it to begin listening. The folder is the text before the last slash, so
  // a bare name has none and the start fails.
  const std::size_t slash = exe.rfind('/');
  const std::string dir = slash == std::string::npos ? exe : slash == 0 ? "/" : exe.substr(0, slash);
  std::string path = exe;
  if (!exe.empty() && exe[0] != '/') {
    const auto cwd = os::current_folder();
    if (!cwd) return kNotDelivered;
    path = *cwd + "/" + exe;  // resolved before the child changes folder
  }
  if (!os::start_detached(path, {exe}, dir.c_str(), false, false)) return kNotDelivered;
  for (int i = 0; i < 100 && result == kNotDelivered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    result = send_line(socket_path, line);
  }
  return result;
}

int run_spawn(const std::vector<std::string_view>& args) {
  if (args.size() < 3) return kCannotRun;
  const std::vector<std::string> argv = program_args(args);
  return os::start_detached(argv[0], argv, nullptr, true, true) ? 0 : 1;
}

int run_run(const std::vector<std::string_view>& args) {
  if (args.size() < 3) return kCannotRun;
  return os::run_tied(program_args(args));
}

}  // namespace velmor
