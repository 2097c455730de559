#include "launcher/dispatcher.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "launcher/families.h"
#include "launcher/line_cutter.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "launcher/transport_os.h"
#include "system/queries.h"

namespace velmor {

namespace {

constexpr auto kinds = static_cast<std::size_t>(Cmd::count_);
std::array<Handler, kinds> g_handlers{};
Poster g_poster = nullptr;
std::atomic<Engine*> g_engine{nullptr};

std::mutex g_dispatch_lock;
// Set under g_dispatch_lock, so it changes between two hand-offs, never
// during one; atomic so queued tasks can test it without the lock.
std::atomic<bool> g_closing{false};

// Debug logging only: the head of the line being handled, and how window
// ids are looked up.
std::string g_current;
WindowLookup g_window_lookup = nullptr;

}  // namespace

Handler handler_for(Cmd kind) { return g_handlers[static_cast<std::size_t>(kind)]; }
void install_rows(std::span<const CommandRow> rows) {
  for (const CommandRow& r : rows) g_handlers[static_cast<std::size_t>(r.kind)] = r.handler;
}
void set_ui_poster(Poster poster) { g_poster = poster; }
void set_engine(Engine* e) { g_engine.store(e); }
Engine* engine() { return g_engine.load(); }

namespace {

// Posts `f` to the UI thread unless the launcher is closing; it runs only if
// the launcher has not started closing by then either.
template <class F>
void post_unless_closing(F&& f) {
  std::lock_guard lock(g_dispatch_lock);
  if (g_closing || !g_poster) return;
  g_poster(Task([f = std::forward<F>(f)]() mutable {
    if (!g_closing.load()) f();
  }));
}

}  // namespace

void dispatch(Task task) { post_unless_closing(std::move(task)); }

// A record's task is built once, not wrapped in a second task.
void dispatch(Handler handler, std::unique_ptr<Command> record) {
  post_unless_closing([handler, r = std::move(record)]() { handler(engine(), *r); });
}

void begin_closing() {
  std::lock_guard lock(g_dispatch_lock);
  g_closing.store(true);
}

bool closing() { return g_closing.load(); }

void reply(std::string_view id, std::string_view json) { send_event({"GOT ", id, " ", json}); }

void reply_unsupported(std::string_view id) { reply(id, R"({"ok":false,"error":"unsupported on windows"})"); }

std::atomic<bool>& context_menu_suppressed() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::string_view current_command() { return g_current; }
void set_window_lookup(WindowLookup lookup) { g_window_lookup = lookup; }

void Reader::handle_line(char* line, std::size_t n) {
  static const bool logged = debug_log_enabled();
  // A line read while a handler runs a nested main loop gets a record of
  // its own: that handler still holds the reader's.
  if (depth_ <= 1) {
    logged ? run_line_logged(line, n, cmd_) : run_line(line, n, cmd_);
  } else {
    Command nested;
    logged ? run_line_logged(line, n, nested) : run_line(line, n, nested);
  }
}

namespace {

// The window a command names when it is not the main one ("" for none).
std::string_view named_window(const Command& cmd) {
  switch (cmd.kind) {
    case Cmd::eval:
      return cmd.target == "*" ? std::string_view{} : cmd.target;
    case Cmd::title:
    case Cmd::size:
    case Cmd::winop:
    case Cmd::menuupd:
    case Cmd::chrome:
    case Cmd::dragwin:
    case Cmd::resizewin:
    case Cmd::pdf:
    case Cmd::print:
    case Cmd::menuend:
      return cmd.target;
    case Cmd::winclose:
      return cmd.args<WinCloseArgs>().id;
    case Cmd::menureset:
      return cmd.args<MenuResetArgs>().window;
    default:
      return {};
  }
}

}  // namespace

// run_line with a diagnostic for every line that is ignored,
// or read with defaults, or names a window or query that does not exist.
// What the backend receives is the same either way.
void Reader::run_line_logged(char* line, std::size_t n, Command& cmd) {
  // The line as read: parsing undoes escapes in place.
  std::string saved = std::move(g_current);
  g_current.assign(line, std::min<std::size_t>(n, 81));
  const std::string_view head = g_current;
  Cmd kind = parser_.parse_in_place(line, n, cmd);
  const std::string_view parsed(line, n);
  if (kind == Cmd::none) {
    debug_command(parser_.why_ignored(parsed, cmd), head);
  } else {
    if (std::string fault = CommandParser::read_with_faults(parsed, cmd); !fault.empty())
      debug_command(fault, head);
    std::string_view window = named_window(cmd);
    if (window != "" && window != "main" && g_window_lookup && !g_window_lookup(window))
      debug_command("no window " + std::string(window), head);
    if (kind == Cmd::get && parse_query(cmd.args<GetArgs>().request).word == QueryWord::unknown)
      debug_command("unknown query, answered null", head);
  }
  execute(cmd, kind);
  g_current = std::move(saved);
}

void Reader::run_line(char* line, std::size_t n, Command& cmd) {
  execute(cmd, parser_.parse_in_place(line, n, cmd));
}

void Reader::execute(Command& cmd, Cmd kind) {
  // Ignored lines and the lines inside a block have nothing to run.
  if (kind == Cmd::none || kind == Cmd::block) return;
  Handler h = handler_for(kind);
  if (!h) {
    debug_command("not handled in this build", current_command());
    return;
  }
  // The reader runs on the UI thread: the handler takes the record where it
  // is, its views still pointing into the bytes just read. A reader row is
  // carried out even while closing, as its line was read.
  if (cmd.on == RunOn::reader || !closing()) h(engine(), cmd);
}

bool Reader::on_readable(int fd) {
  if (ended_) return false;
  // Each call reads into its own buffer: a handler that runs a nested main
  // loop reads on in there while its own line stays where it is. One read
  // per call, so a long line arrives over many turns of the loop and the
  // window stays responsive meanwhile.
  char buf[kChunk];
  const std::ptrdiff_t n = os::read_now(fd, buf, sizeof buf);
  if (n == os::kWouldBlock) return true;
  if (n <= 0) {
    end_of_stream();
    return false;
  }
  ++depth_;
  cutter_.feed(buf, static_cast<std::size_t>(n), [this](char* line, std::size_t len) { handle_line(line, len); });
  --depth_;
  return !ended_;
}

void Reader::end_of_stream() {
  if (ended_) return;
  ended_ = true;
  // The backend went away: quit as if it had sent QUIT, once the tasks
  // queued so far have run.
  if (Handler quit = handler_for(Cmd::quit)) {
    auto rec = std::make_unique<Command>();
    rec->kind = Cmd::quit;
    dispatch(quit, std::move(rec));
  }
}

}  // namespace velmor
