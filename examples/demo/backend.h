// The demo application's backend logic: answers the page's calls, turns
// launcher events into page events, and makes the ticks. It never touches
// the connection itself: the lines it wants sent (EVAL, QUIT) wait in an
// outbox that the main loop empties, so the logic runs without a launcher.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services_card.h"
#include "store.h"
#include "velmor/json.h"

namespace demo {

struct Config {
  std::string name = "velmor demo";
  std::string version;            // the application's
  std::string framework_version;  // velmor's
  std::filesystem::path page_dir;
  std::filesystem::path store_file;
  // Calls from pages of any other origin are refused.
  std::string origin = "file://";
};

// One answer to a page call: status 0 resolves the page's promise with the
// value, anything else rejects it.
struct Answer {
  int status = 0;
  velmor::peer::Json value;
};

class DemoBackend {
 public:
  // `out` receives the backend's own transcript and the page's log lines.
  DemoBackend(Config config, std::ostream& out);

  // Reads the store file; returns a note for the user or the empty text.
  std::string load();

  // Answers the params of a CALL line (status and JSON text for RET).
  std::pair<int, std::string> answer_call(std::string_view call_params);
  // The same with the call's id; nullopt when a handler handed the answer
  // to the launcher (find in page answers the page itself).
  std::optional<std::pair<int, std::string>> answer_call(std::string_view call_id, std::string_view call_params);
  Answer handle(std::string_view method, const velmor::peer::Json& params);

  // A launcher event other than CALL.
  void on_event(std::string_view line);

  // Queues the next tick for the page once a page has loaded.
  void tick();

  // Queues the menu bar, context menu, tray icon and hotkey of the "Menus &
  // input" card: once the launcher has connected.
  void set_up_input();

  // Wire lines to send, oldest first; the outbox is emptied.
  std::vector<std::string> take_outgoing();

  bool page_loaded() const { return hellos_ > 0; }
  const Store& store() const { return store_; }

  // The call names this backend answers.
  std::vector<std::string> methods() const;

 private:
  using Handler = std::function<Answer(const velmor::peer::Json&)>;

  void say(std::string_view text);
  void emit(std::string_view event, velmor::peer::Json data);

  Answer capabilities(const velmor::peer::Json& params) const;
  Answer fetch(const velmor::peer::Json& params);
  Answer fetch_pull(const velmor::peer::Json& params);
  Answer log(const velmor::peer::Json& params);

  // The "Screens & system" card: SYS events forwarded as they arrive, and
  // the screen list asked of the launcher (GET screens).
  Answer screens();
  void ask_screens();
  void on_system_event(std::string_view line);

  // The "Window operations" card: the page's velm.win calls become WINOP
  // lines for the main window, and WINSTATE/WINGEOM reach the page as the
  // window-state and window-geometry events.
  void add_window_handlers();
  void on_window_event(std::string_view line);

  // The "Windows" card: secondary windows opened framed, frameless or
  // transparent (WINOPEN, WINCLOSE, DRAGWIN@), and WINCLOSED reaching the
  // page as the window-closed event.
  void add_secondary_window_handlers();
  void on_secondary_window_event(std::string_view line);

  // The "Menus & input" card: the menu bar, the page's context menu, the
  // tray icon and a global hotkey, each click reaching the page as the
  // input event (examples/demo/menus.cpp).
  void add_menu_handlers();
  void on_menu_event(std::string_view line);
  // The "Web" card: navigation questions answered by the page's switch,
  // popups opened as windows, downloads, PDF, find in page and dropped
  // files reaching the page as events.
  void add_web_handlers();
  void on_web_event(std::string_view line);

  // The "Desktop" card: notifications with buttons and a reply, the native
  // dialogs (DLG, settled by the launcher), badge and progress, the shell,
  // keeping the screen awake, sounds and the login item
  // (examples/demo/desktop.cpp). NOTIFYCLICK and NOTIFYACTION reach the page
  // as notification-click and notification-action.
  void add_desktop_handlers();
  void on_desktop_event(std::string_view line);
  // The "Clipboard" card: the page library's clipboard calls and the
  // clipboard-change event (examples/demo/clipboard_card.cpp).
  void add_clipboard_handlers();
  void on_clipboard_event(std::string_view line);
  // Sends `command` with a fresh query id; the launcher's GOT settles the
  // current call.
  Answer ask_launcher(std::string_view command, std::string_view args);

  struct Stream {
    std::string body;
    std::size_t offset = 0;
  };

  Config config_;
  std::ostream& out_;
  Store store_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::map<std::string, Stream, std::less<>> streams_;  // by fetch id
  std::vector<std::string> outbox_;
  int hellos_ = 0;
  long ticks_ = 0;
  int theme_ = -1;  // -1 unknown, 0 light, 1 dark
  velmor::peer::Json screens_;  // the last list the launcher sent, null before
  long queries_ = 0;            // GET ids: q1, q2, ...
  std::set<std::string, std::less<>> screens_queries_;  // GET screens not yet answered
  velmor::peer::Json window_state_;  // the main window's last WINSTATE, null before
  bool on_top_ = false;
  std::set<std::string, std::less<>> secondary_;  // secondary windows open now
  long opened_ = 0;                               // secondary windows ever opened
  std::string hotkey_query_;                      // the HKREG not yet answered
  velmor::peer::Json hotkey_ = velmor::peer::Json::object();  // {combo, ok, error}
  velmor::peer::Json inputs_ = velmor::peer::Json::array();   // the latest input events
  bool allow_links_ = true;     // the Web card's switch: links open in the system's browser
  std::string call_id_;         // the id of the call being handled
  bool deferred_ = false;       // its answer comes from the launcher
  std::map<std::string, std::string, std::less<>> desktop_queries_;  // query id: page call id
  long pdfs_ = 0;               // PDF request ids: pdf1, pdf2, ...
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // The "Services" card (services_card.h); last, as it uses the members above.
  ServicesCard services_;
};

// A script as the EVAL command carries it: the wire's backslash escapes
// applied in reverse, so the launcher runs exactly `script`.


// `text` made safe for a terminal: control characters (C0, DEL, C1) shown
// as escapes, everything else as it is.
std::string printable(std::string_view text);

}  // namespace demo
