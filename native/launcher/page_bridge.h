// The page-call bridge: page calls out to the backend as CALL events, and
// the backend's RET answers back into the page.
//
// The pure half (ids, the recent-messages queue, the CALL line, the scripts
// that settle a call) is here and in page_bridge.cpp; the glue that binds
// __invoke on the engine and runs the settle routine is
// page_bridge_webkit.cpp.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/dispatcher.h"

namespace velmor {

// A main-window call id: 1 to 64 hexadecimal digits, either case.
bool is_main_call_id(std::string_view id);

// The recent messages of the main page, each with the URL it came from; the
// call builder finds a call's origin here. UI thread only.
//
// At most kIdleLimit entries that no call builder waits for are kept, and
// at most kIdleByteLimit bytes of them (the oldest goes first), so a page
// cannot pin memory with messages that are not calls. Entries of calls whose
// builder has not run yet count against neither limit, so a page that fires
// thousands of calls at once still gets every origin.
class RecentMessages {
 public:
  static constexpr std::size_t kIdleLimit = 64;
  static constexpr std::size_t kIdleByteLimit = std::size_t(4) << 20;

  // `call_id` non-null: a call builder for that id is queued and will take
  // the entry.
  void record(std::string text, std::string source_url, const std::string* call_id);
  // Removes the oldest entry whose text holds "id":"<id>" and returns its
  // URL; nullopt when there is none.
  std::optional<std::string> take(std::string_view id);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string text;
    std::string source_url;
    std::string call_id;
    bool awaited = false;
    std::size_t bytes() const { return text.size() + source_url.size(); }
  };
  void count_idle(const Entry& e);
  void uncount_idle(const Entry& e);
  void trim();

  std::deque<Entry> entries_;
  std::size_t idle_ = 0;
  std::size_t idle_bytes_ = 0;
};

RecentMessages& recent_messages();

// Appends to `out` the parameter array with the origin as its last
// element: `[a,b]` -> `[a,b,"origin"]`, ` [ ] ` -> `["origin"]`. Spacing
// around the array goes; line breaks inside it become spaces. False (and
// `out` untouched) when the text is not a JSON array: whatever else a page
// sends could make some other element read as its origin.
bool append_with_origin(std::string_view params, std::string_view origin, std::string& out);

// What the call builder makes of a main-window call.
struct MainCall {
  enum Kind {
    send,     // `line` is the CALL event
    refused,  // the parameters are not an array: reject the page's call
    dropped,  // the id fails the check: nothing at all
  };
  Kind kind = dropped;
  std::string line;
};

// The rejection a page gets for a call it made with parameters that are
// not an array.
inline constexpr std::string_view kParamsNotAnArray = R"({"ok":false,"error":"params not an array"})";

// The call builder: the "CALL id params" line of a main-window call, with
// the origin of its message appended; no parameters are "[]". The call's
// queue entry is taken in every case.
MainCall main_call_event(std::string_view id, std::string_view params, RecentMessages& queue);

// Who a RET answers.
enum class SettleKind {
  query,   // q and digits: the backend's own request, answered with GOT
  window,  // window id, colon, call number: a secondary window's call
  main,    // anything else: a main-window call
  none,    // a window form with a bad number: dropped
};
struct SettleTarget {
  SettleKind kind = SettleKind::none;
  std::string_view name;    // query: the digits; window: the window id
  std::string_view number;  // window: the call number
};
SettleTarget settle_target(std::string_view id);

// The script that settles call `number` in a secondary window. A result
// that is not UTF-8 arrives as text that does not parse, as any other
// result that is not JSON.
std::string window_resolve_script(std::string_view number, bool ok, std::string_view result);

// The document-start script of a secondary window that defines its
// __invoke and __velmResolve; it posts through window.__velmorPost, so the
// window's browser gets webview::detail::add_message_bridge and post_script
// before it. The window id is escaped for its quotes.
std::string window_shim_script(std::string_view window_id, bool frameless);

// The call builder of a secondary window: its page posts "<number>:<call
// text>", which becomes "CALL <window id>:<number> [<call text>,<origin>]".
// nullopt (the message is ignored) without a colon, or when the number is
// empty, longer than 15 characters or not all decimal digits.
std::optional<std::string> window_call_event(std::string_view window_id, std::string_view message,
                                             std::string_view source_url);

// What a secondary window's reply channel answers a settled call with: the
// ok digit, the call number, a space and the result (window_reply.js).
std::string window_reply_text(std::string_view number, bool ok, std::string_view result);

// --- glue (page_bridge_webkit.cpp) ---

// Binds __invoke on the engine: every page call becomes a CALL event.
void bind_page_calls(Engine* engine);

// Settles a call by its id (RET, and handlers that answer a page directly).
// UI thread.
void settle(Engine* engine, std::string_view id, int status, std::string_view result);

// The RET handler.
void on_ret(Engine* engine, Command& record);

// How a script reaches a secondary window by id; until one is installed,
// settles for secondary windows are dropped.
using WindowScriptRunner = void (*)(std::string_view window_id, std::string script);
void set_window_script_runner(WindowScriptRunner runner);

// How a secondary window's call is settled when the window answers its
// calls itself (through their messages' replies); installed, it takes the
// place of the script runner for settles.
using WindowSettler = void (*)(std::string_view window_id, std::string_view number, bool ok, std::string_view result);
void set_window_settler(WindowSettler settler);

}  // namespace velmor
