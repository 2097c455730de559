#include "launcher/dispatcher.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <thread>

#include "launcher/line_cutter.h"
#include "launcher/settings.h"
#include "launcher/transport.h"

namespace velmor {

namespace {

constexpr auto kinds = static_cast<std::size_t>(Cmd::count_);
std::array<Handler, kinds> g_handlers{};
std::array<ReaderHook, kinds> g_hooks{};
Poster g_poster = nullptr;
std::atomic<Engine*> g_engine{nullptr};

std::mutex g_dispatch_lock;
// Set under g_dispatch_lock, so it changes between two hand-offs, never
// during one; atomic so queued tasks can test it without the lock.
std::atomic<bool> g_closing{false};

}  // namespace

void set_handler(Cmd kind, Handler handler) { g_handlers[static_cast<std::size_t>(kind)] = handler; }
Handler handler_for(Cmd kind) { return g_handlers[static_cast<std::size_t>(kind)]; }
void set_reader_hook(Cmd kind, ReaderHook hook) { g_hooks[static_cast<std::size_t>(kind)] = hook; }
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

void Reader::handle_line(char* line, std::size_t n) {
  Cmd kind = parser_.parse_in_place(line, n, cmd_);
  switch (kind) {
    case Cmd::none:
    case Cmd::block:
      return;
    case Cmd::pipelock:
      pipelock(cmd_.text);
      return;
    case Cmd::unsupported:
      reply_unsupported(cmd_.id);
      return;
    case Cmd::ai:
      reply(cmd_.id, cmd_.text == "available" ? R"({"status":"unsupported"})" : R"({"ok":false,"error":"not built in"})");
      return;
    case Cmd::login:
      if (cmd_.flag) {
        reply(cmd_.id, R"({"status":"unsupported"})");
        return;
      }
      break;
    case Cmd::ctxsuppress:
      context_menu_suppressed().store(cmd_.flag);
      break;  // also dispatched
    case Cmd::audiotap:
      // Only the system output can be tapped; other scopes are refused here
      // and leave a running tap alone.
      if (cmd_.text != "system" && cmd_.text != "app") {
        reply(cmd_.id, R"({"ok":false,"code":"unsupported","message":"unknown audioTap scope"})");
        return;
      }
      [[fallthrough]];
    case Cmd::audiotap_stop:
      if (ReaderHook hook = g_hooks[static_cast<std::size_t>(kind)]) hook(cmd_);
      return;
    default:
      break;
  }
  Handler h = handler_for(kind);
  if (!h) {
    debug_log("launcher: no handler yet for row %d\n", cmd_.row);
    return;
  }
  auto record = std::make_unique<Command>(std::move(cmd_));
  record->own();
  dispatch(h, std::move(record));
}

void start_reader(int fd) {
  std::thread([fd] {
    Reader reader;
    LineCutter cutter;
    char buf[4096];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      cutter.feed(buf, static_cast<std::size_t>(n), [&](char* line, std::size_t len) { reader.handle_line(line, len); });
    }
    // The backend went away: quit as if it had sent QUIT.
    if (Handler quit = handler_for(Cmd::quit)) {
      auto rec = std::make_unique<Command>();
      rec->kind = Cmd::quit;
      dispatch(quit, std::move(rec));
    }
  }).detach();
}

}  // namespace velmor
