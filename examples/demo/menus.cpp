// The "Menus & input" card's backend side: the menu bar (with the editing
// roles and accelerators), the page's context menu, the tray icon with its
// menu and a global hotkey. Every MENU, CTX, TRAY, TRAYCLICK and HOTKEY
// line reaches the page as the input event.
#include <chrono>
#include <string>
#include <string_view>

#include "backend.h"

namespace demo {

using velmor::peer::Json;

namespace {

// Used for the registration, for the log and for what the page is shown, so the three agree.
constexpr std::string_view kHotkey = "ctrl+alt+v";

// Sent in this order, since each BEGIN, SUB and END line gives the lines between them their place.
// Fields are split by TABs, so "view.off" needs an empty accelerator field before its "d". The ids
// file.quit, tray.quit and tray.show are compared by name in on_menu_event; rename them in both
// places.
constexpr std::string_view kSetup[] = {
    "MENUBEGIN",
    "MENU File",
    "ITEM file.note\tNew note\tcmd+n",
    "ITEM file.about\tAbout velmor demo",
    "SEP",
    "ITEM file.quit\tQuit\tcmd+q",
    "MENUROLE edit",
    "ROLEITEM standard",
    "MENU View",
    "ITEM view.ping\tPing the backend\tcmd+shift+p",
    "SUB view.more\tMore",
    "ITEM view.deep\tA submenu item",
    "ITEM view.off\tNot available\t\td",
    "SUBEND",
    "MENUEND",
    "CTXBEGIN",
    "ITEM ctx.hello\tSay hello",
    "SEP",
    "ROLEITEM copy",
    "ROLEITEM paste",
    "ROLEITEM selectAll",
    "CTXEND",
    "TRAYBEGIN velmor demo\temoji:\xe2\x9c\xa8\t\tvelmor demo\t1",
    "ITEM tray.show\tShow the window",
    "ITEM tray.ping\tPing",
    "SEP",
    "ITEM tray.quit\tQuit",
    "TRAYEND",
};

// Wall-clock milliseconds since 1970, the unit a JavaScript Date takes. A double holds such whole
// numbers exactly.
double now_ms() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

// Only queues lines; main's loop sends them. The query number comes from the counter ask_launcher
// also uses, so the ids cannot collide. This id is not entered in desktop_queries_, because no
// page call waits for it: on_menu_event takes the reply.
void DemoBackend::set_up_input() {
  for (std::string_view line : kSetup) outbox_.emplace_back(line);
  hotkey_query_ = "q" + std::to_string(++queries_);
  outbox_.push_back("HKREG " + hotkey_query_ + " demo.hotkey\t" + std::string(kHotkey));
}

void DemoBackend::add_menu_handlers() {
  hotkey_.set("combo", std::string(kHotkey));
  // Lets a page that loads late catch up on inputs that came before it could receive events. "ok"
  // is missing from the hotkey until the launcher has replied.
  handlers_["input.state"] = [this](const Json&) {
    Json r = Json::object();
    r.set("hotkey", hotkey_);
    r.set("recent", inputs_);
    return Answer{0, std::move(r)};
  };
}

void DemoBackend::on_menu_event(std::string_view line) {
  // The space after the id keeps "q1" from matching a reply to "q12". Clearing the id makes this
  // branch run once.
  if (!hotkey_query_.empty() && line.starts_with("GOT " + hotkey_query_ + " ")) {
    hotkey_query_.clear();
    bool ok = line.find("\"ok\":true") != std::string_view::npos;
    hotkey_.set("ok", ok);
    say(ok ? "hotkey " + std::string(kHotkey) + " registered" : "hotkey refused: " + std::string(line));
    if (page_loaded()) emit("input", hotkey_);
    return;
  }
  struct Kind {
    std::string_view prefix, kind;
  };
  // "TRAY " has its space so that it does not match a TRAYCLICK line. TRAYCLICK has none, as it
  // may come without an argument; the id is then empty.
  static constexpr Kind kKinds[] = {
      {"MENU ", "menu"}, {"CTX ", "context"}, {"TRAY ", "tray"}, {"HOTKEY ", "hotkey"}, {"TRAYCLICK", "tray icon"},
  };
  for (const Kind& k : kKinds) {
    if (!line.starts_with(k.prefix)) continue;
    std::string id(line.substr(k.prefix.size()));
    say(std::string(k.kind) + " " + printable(id));
    if (id == "file.quit" || id == "tray.quit") outbox_.push_back("QUIT");
    if (id == "tray.show" || k.kind == "tray icon") outbox_.push_back("WINOP show");
    Json e = Json::object();
    e.set("kind", std::string(k.kind));
    e.set("id", id);
    e.set("at", now_ms());
    // The list is rebuilt with the newest first and at most eight entries: this one and up to
    // seven older ones. With eight stored, the oldest drops out.
    Json recent = Json::array();
    recent.push(e);
    for (std::size_t i = 0; i < inputs_.as_array().size() && i < 7; ++i) recent.push(inputs_.as_array()[i]);
    inputs_ = std::move(recent);
    if (page_loaded()) emit("input", std::move(e));
    return;
  }
}

}  // namespace demo
