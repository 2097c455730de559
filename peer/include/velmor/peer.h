// velmor::peer: plays the backend side of the launcher's wire.
//
// A Backend makes a private folder with a listening Unix socket in it,
// starts velmor-launcher on that socket, and then exchanges wire lines with
// it: commands out, events in. Tests, benchmarks, examples and the
// velmor-peer tool all drive the launcher through it.
//
// Plain POSIX and the standard library only, so it links anywhere.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::peer {

struct LaunchOptions {
  // Path of velmor-launcher. Empty: $VELMOR_LAUNCHER.
  std::string launcher;
  // The page address (first argument).
  std::string page;
  // Arguments after the socket path: title, WxH, version, ...
  std::vector<std::string> extra_args;
  // Set for the child, on top of this process's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Removed from the child's environment (applied before `env`).
  std::vector<std::string> unset_env;
  // Non-empty: passed as VELMOR_PIPE_TOKEN.
  std::string token;
  // false: the launcher gets a socket path where nothing listens.
  bool create_socket = true;
  // true: the launcher's standard error goes to a file (stderr_text());
  // false: it shares this process's standard error.
  bool capture_stderr = true;
  // false: lines are not kept for history() (a long-running backend).
  bool keep_history = true;
};

// Thrown when the private folder, the socket or the child cannot be made,
// including when the launcher binary cannot be executed.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using CallHandler = std::function<std::optional<std::pair<int, std::string>>(
    std::string_view id, std::string_view params)>;

// One launcher process and its connection. Not thread-safe: drive a Backend
// from one thread at a time.
class Backend {
 public:
  explicit Backend(LaunchOptions options);
  ~Backend();
  Backend(Backend&&) noexcept;
  Backend& operator=(Backend&&) noexcept;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Waits for the launcher to connect and keeps the connection. True at
  // once when already connected. False on time-out, when there is no
  // socket (create_socket = false), or when the launcher has exited.
  bool accept(std::chrono::milliseconds timeout);
  bool connected() const;

  // Sends `line` and a line feed. Connects first when needed (waiting up to
  // 10 s). While the launcher is not reading, incoming events are buffered
  // so neither side can block the other. False when the line could not be
  // written whole (no connection, the launcher went away, or 60 s without
  // progress).
  bool send(std::string_view line);
  // Sends the bytes as they are, with no line feed added.
  bool send_raw(std::string_view bytes);

  // The next line from the launcher without its line feed (a carriage
  // return before it stays). Connects first when needed, within the same
  // time-out. nullopt on time-out or at the end of the stream; a partial
  // line is kept for the next call. Every returned line is also appended to
  // history().
  std::optional<std::string> next_event(std::chrono::milliseconds timeout);

  // Reads lines until one begins with `prefix` (or satisfies `pred`) and
  // returns it; the lines skipped on the way stay in history(). nullopt
  // when none arrives within `timeout` in all.
  std::optional<std::string> wait_for(std::string_view prefix,
                                      std::chrono::milliseconds timeout);
  std::optional<std::string> wait_for(const std::function<bool(std::string_view)>& pred,
                                      std::chrono::milliseconds timeout);

  // Every line read so far, in order.
  const std::vector<std::string>& history() const;

  // When set, every "CALL id params" line read by next_event or wait_for is
  // answered with "RET id status json" before it is returned; a handler
  // result of nullopt leaves that call unanswered.
  void on_call(CallHandler handler);

  // True once the launcher closed its end (all buffered lines may still be
  // read with next_event).
  bool at_eof() const;

  // Closes the connection (the launcher sees the end of the stream) and the
  // listening socket.
  void close_socket();

  // The launcher's exit code, or 128 + signal number. nullopt while it is
  // still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // SIGKILL, then reaps the child. Does nothing once it has exited.
  void kill();

  pid_t pid() const;
  const std::string& socket_path() const;
  // The private folder (mode 0700), removed by the destructor.
  const std::string& dir() const;
  // What the launcher wrote to standard error so far (capture_stderr).
  std::string stderr_text() const;

  // For poll(): the connection, or before it the listening socket; -1 when
  // there is neither. Readable means next_event(0ms) or accept(0ms) has
  // something to do.
  int poll_fd() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmor::peer
