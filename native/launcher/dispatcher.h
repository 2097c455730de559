// The reader of the backend's commands and the hand-off of work to the UI
// thread.
//
// The reader cuts lines, runs the command table and runs the handler of
// every command: at once for the rows that run on the reader (PIPELOCK, the
// immediate replies, the context-menu suppression flag, the audio tap), as
// UI work for the rest. It runs on the UI thread; other threads hand work over with
// dispatch().
//
// Pure: no GTK, GLib or X11 here; the UI thread's queue is reached through
// the poster installed at start-up.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "launcher/commands.h"
#include "launcher/line_cutter.h"
#include "launcher/task.h"

namespace velmor {

// The handler of a command kind, as the rows name it; installed at start-up
// (install_command_families()), before the reader starts. Kinds without
// one (in a build that leaves a family out) are dropped on arrival.
Handler handler_for(Cmd kind);

// How tasks reach the UI thread (the UI loop's FIFO queue).
using Poster = void (*)(Task task);
void set_ui_poster(Poster poster);

// The engine, once start-up has made it (null in no-main-window mode).
void set_engine(Engine* engine);
Engine* engine();

// Hands a task to the UI thread unless the launcher is closing. Any thread.
void dispatch(Task task);
void dispatch(Handler handler, std::unique_ptr<Command> record);

// Sets the closing flag under the dispatch lock: from then on nothing more
// reaches the UI thread and queued tasks are discarded unrun.
void begin_closing();
bool closing();

// "GOT " + id + " " + json.
void reply(std::string_view id, std::string_view json);
void reply_unsupported(std::string_view id);

// While debug logging is on: the command line being handled, as it was
// read (its first bytes, enough for debug_command). Empty otherwise, and
// outside a handler. UI thread.
std::string_view current_command();

// Whether a secondary window of this id exists, for the diagnostics of
// commands sent to unknown windows; installed by the window glue.
using WindowLookup = bool (*)(std::string_view id);
void set_window_lookup(WindowLookup lookup);

// The process-wide flag of CTXSUPPRESS, set at once as its line is read.
std::atomic<bool>& context_menu_suppressed();

// Reads the backend's socket on the UI thread and handles each command as
// its line is cut, by running its handler with the record (a reader row's
// even while the launcher is closing).
class Reader {
 public:
  // At most this much is read per call.
  static constexpr std::size_t kChunk = 64 * 1024;

  // One read from `fd` (which is readable, or the call does nothing), its
  // lines handled. False once the stream has ended: the QUIT handler is then
  // dispatched and the caller stops watching `fd`. A handler may run a
  // nested main loop that calls this again.
  bool on_readable(int fd);

  // Handles one command line. `line` is writable and only valid during the
  // call. Exposed for tests and benchmarks.
  void handle_line(char* line, std::size_t n);
  const Command& last() const { return cmd_; }

 private:
  void run_line(char* line, std::size_t n, Command& cmd);
  // Carries out a parsed line.
  void execute(Command& cmd, Cmd kind);
  void run_line_logged(char* line, std::size_t n, Command& cmd);
  void end_of_stream();

  CommandParser parser_;
  Command cmd_;
  LineCutter cutter_;
  int depth_ = 0;  // on_readable calls under way (nested main loops)
  bool ended_ = false;
};

// Watches `fd` from the UI thread's main loop with a Reader (glue, in
// reader_glib.cpp). When reception ends, the QUIT handler is dispatched.
void start_reader(int fd);

}  // namespace velmor
