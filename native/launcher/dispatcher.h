// The reader thread and the hand-off of work to the UI thread.
//
// The reader cuts lines, runs the command table, carries out the few
// commands that belong to it (PIPELOCK, the immediate replies, the
// context-menu suppression flag, the audio tap) and dispatches the record of
// every other command to the handler that its subsystem registered.
//
// Pure: no GTK, GLib or X11 here; the UI thread's queue is reached through
// the poster installed at start-up.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "launcher/commands.h"
#include "launcher/task.h"

namespace webview::detail {
class gtk_webkit_engine;
}

namespace velmor {

using Engine = webview::detail::gtk_webkit_engine;

// A command handler: runs on the UI thread with the engine (null in
// no-main-window mode) and the record, which it may consume.
using Handler = void (*)(Engine* engine, Command& record);

// Registers the handler of a command kind. Called during start-up, before
// the reader thread starts. Kinds without a handler are dropped on arrival.
void set_handler(Cmd kind, Handler handler);
Handler handler_for(Cmd kind);

// Work that runs on the reader thread itself (the audio tap start and stop).
using ReaderHook = void (*)(const Command& record);
void set_reader_hook(Cmd kind, ReaderHook hook);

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

// The process-wide flag of CTXSUPPRESS, set at once on the reader thread.
std::atomic<bool>& context_menu_suppressed();

// Handles one command line on the reader thread. Exposed for tests and
// benchmarks; the reader thread calls it for every line.
class Reader {
 public:
  // `line` is writable and only valid during the call.
  void handle_line(char* line, std::size_t n);
  const Command& last() const { return cmd_; }

 private:
  CommandParser parser_;
  Command cmd_;
};

// Starts the detached reader thread on `fd`. When reception ends it
// dispatches the QUIT handler.
void start_reader(int fd);

}  // namespace velmor
