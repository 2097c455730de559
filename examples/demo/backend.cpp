/*
 * Routes page calls and launcher event lines for the demo, holding the state that connects the
 * two. A call goes from answer_call, which checks the origin, through handle to a lambda in
 * handlers_, and its Answer becomes a status plus JSON text. An event line enters at on_event,
 * which offers it to one filter after another; these update cached state such as the theme, screen
 * list or window state and pass news on through emit. Outgoing lines collect in outbox_ until
 * take_outgoing drains it. The events handled here are emitted only after client.hello has marked
 * a page as loaded, so state that arrives earlier is cached for the page to ask for.
 */
#include "backend.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "launcher/text.h"
#include "resources.h"
#include "system_info.h"

namespace demo {

using velmor::peer::Json;

namespace {

// Size of one streamed chunk for fetch.pull.
constexpr std::size_t kChunk = 64 * 1024;

// Events the page may count on: the library raises the first itself, the
// backend forwards the launcher's theme changes as the second, every SYS
// event as the third, new screen lists as the fourth, the windows' state
// and geometry events as the next two, closed secondary windows next, then
// the services' events, the notifications' clicks and actions, and the
// clipboard's changes last.
constexpr std::array<std::string_view, 13> kEvents = {"capabilities-change", "theme",           "system",
                                                      "screens-changed",     "window-state",    "window-geometry",
                                                      "window-closed",       "service-reply",   "service-drop",
                                                      "audio-level",
                                                      "notification-click",  "notification-action", "clipboard-change"};

// Levels the log call accepts; log() turns any other word into info.
constexpr std::array<std::string_view, 4> kLogLevels = {"debug", "info", "warn", "error"};

// Status 0 resolves the page's promise; a handler with nothing to report leaves the value as JSON
// null.
Answer ok(Json value = Json()) { return {0, std::move(value)}; }

// Any non-zero status rejects the promise; the message travels as the error field of an object, so
// the page can read it by name.
Answer failure(std::string message) {
  Json e = Json::object();
  e.set("error", std::move(message));
  return {1, std::move(e)};
}

// Strings come back bare, so a logged message has no JSON quotes around it; other values appear as
// their JSON text.
std::string text_of(const Json& v) { return v.is_string() ? v.as_string() : v.dump(); }

}  // namespace

// Works byte by byte: ASCII controls and two-byte C1 sequences are rewritten, and other bytes,
// including the rest of UTF-8, are copied unchanged. A newline turns into a backslash and an n,
// which keeps one message on one transcript line.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The longest escape is a backslash, a u and four hex digits: six characters plus the
  // terminating zero, so eight bytes suffice.
  char buf[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where plain char is signed, UTF-8 bytes would be negative and pass the test for values below
    // 0x20; the cast prevents that.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F: terminals read some of them as control sequences.
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The initializers read config_ rather than the parameter, which has been moved from by then;
// config_ must therefore stay declared before store_ and services_. The body fills handlers_ by
// assignment, so if two registrations share a name the later one wins.
DemoBackend::DemoBackend(Config config, std::ostream& out)
    : config_(std::move(config)),
      out_(out),
      store_(config_.store_file),
      services_([this](std::string line) { outbox_.push_back(std::move(line)); },
                [this](std::string_view event, Json data) { emit(event, std::move(data)); },
                config_.page_dir / "data" / "notes.txt") {
  // The page's first call, and the one that makes page_loaded() true. It relies on call_id_, which
  // the answer_call overload taking an id sets before dispatching.
  handlers_["client.hello"] = [this](const Json&) {
    // A page in one of the Windows card's windows (its calls are id:seq)
    // is not the main page starting again.
    if (std::size_t colon = call_id_.find(':'); colon != std::string::npos) {
      // A call id of framed-1:7 logs "window framed-1 loaded". Returning here leaves the main
      // page's streams and the hello count untouched.
      say("window " + printable(call_id_.substr(0, colon)) + " loaded");
      return ok();
    }
    // A new document: fetch ids start again at f1.
    streams_.clear();
    // The count is never reset, so events keep flowing across a reload; it also tells the first
    // load from later ones.
    ++hellos_;
    say(hellos_ == 1 ? "page loaded" : "page reloaded");
    return ok();
  };
  handlers_["client.capabilities"] = [this](const Json& p) { return capabilities(p); };
  handlers_["demo.ready"] = [this](const Json& p) {
    std::string failed;
    for (const auto& f : p["failed"].as_array()) failed += " " + printable(text_of(f));
    say("page ready" + (failed.empty() ? std::string() : ", failed cards:" + failed));
    return ok();
  };
  // A frame showing every card's answer has been drawn (scripts/demo.sh
  // takes its screenshot then); cards still waiting are named by count.
  handlers_["demo.painted"] = [this](const Json& p) {
    long waiting = p["waiting"].is_number() ? static_cast<long>(p["waiting"].as_number()) : 0;
    say("page painted" + (waiting > 0 ? ", " + std::to_string(waiting) + " card(s) still waiting" : std::string()));
    return ok();
  };

  handlers_["app.info"] = [this](const Json&) {
    Json info = Json::object();
    info.set("name", config_.name);
    info.set("version", config_.version);
    info.set("velmor", config_.framework_version);
    info.set("runtime", "C++20 backend on velmor::peer");
    info.set("pid", static_cast<long>(::getpid()));
    info.set("store", store_.file().string());
    return ok(std::move(info));
  };
  handlers_["system.info"] = [](const Json&) { return ok(system_info()); };
  handlers_["theme.get"] = [this](const Json&) {
    // Until the launcher has reported a theme the answer is null, which the page can tell apart
    // from a light theme.
    if (theme_ < 0) return ok();
    Json t = Json::object();
    t.set("dark", theme_ == 1);
    return ok(std::move(t));
  };
  handlers_["app.screens"] = [this](const Json&) { return screens(); };
  handlers_["quit"] = [this](const Json&) {
    say("the page asked to quit");
    // Quitting is only queued here, so this call still returns a normal answer to its caller.
    outbox_.emplace_back("QUIT");
    return ok();
  };
  handlers_["log"] = [this](const Json& p) { return log(p); };

  handlers_["store.get"] = [this](const Json& p) {
    if (!p["key"].is_string()) return failure("store.get: key must be a string");
    return ok(store_.get(p["key"].as_string()));
  };
  handlers_["store.set"] = [this](const Json& p) {
    const Json& key = p["key"];
    // An empty key is rejected only when writing; store.get and store.delete merely require a
    // string.
    if (!key.is_string() || key.as_string().empty()) return failure("store.set: key must be a non-empty string");
    std::string error;
    // The store reports failure through the error text, which is passed on as the reason for the
    // rejection.
    if (!store_.set(key.as_string(), p["value"], error)) return failure(error);
    return ok();
  };
  handlers_["store.delete"] = [this](const Json& p) {
    if (!p["key"].is_string()) return failure("store.delete: key must be a string");
    std::string error;
    if (!store_.remove(p["key"].as_string(), error)) return failure(error);
    return ok();
  };
  handlers_["store.all"] = [this](const Json&) { return ok(store_.all()); };

  handlers_["fetch"] = [this](const Json& p) { return fetch(p); };
  handlers_["fetch.pull"] = [this](const Json& p) { return fetch_pull(p); };
  handlers_["fetch.cancel"] = [this](const Json& p) {
    // Cancelling an unknown id still succeeds, because fetch_pull may already have removed the
    // stream when it reached the end.
    if (auto it = streams_.find(p["id"].as_string()); it != streams_.end()) streams_.erase(it);
    return ok();
  };
  add_window_handlers();
  add_secondary_window_handlers();
  add_menu_handlers();
  // Each service call returns bare JSON and is wrapped in ok(), so its answer has status 0. The
  // callable is captured by copy because the loop's binding ends with the iteration.
  for (auto& [name, call] : services_.calls()) handlers_[name] = [call](const Json& p) { return ok(call(p)); };
  add_web_handlers();
  add_desktop_handlers();
  add_clipboard_handlers();
}

std::string DemoBackend::load() { return store_.load(); }

// Names come out in sorted order, as handlers_ is a std::map.
std::vector<std::string> DemoBackend::methods() const {
  std::vector<std::string> names;
  for (const auto& [name, h] : handlers_) names.push_back(name);
  return names;
}

// Prints the text as it stands, so callers pass page-supplied text through printable() first.
// std::endl flushes, making each line visible at once to whoever reads the transcript.
void DemoBackend::say(std::string_view text) { out_ << "demo: " << text << std::endl; }

// Wraps the event in a script that calls window.__emit with one object holding event and data,
// then escapes the whole script for the wire. It does not check page_loaded(); that is left to the
// callers.
void DemoBackend::emit(std::string_view event, Json data) {
  Json msg = Json::object();
  msg.set("event", std::string(event));
  msg.set("data", std::move(data));
  outbox_.push_back("EVAL " + velmor::wire_escaped("window.__emit(" + msg.dump() + ")"));
}

// Parses the call, compares its origin and only then dispatches, so a call from a foreign origin
// reaches no handler. The origin must equal config_.origin exactly; both refusals come back as
// ordinary rejected answers.
std::pair<int, std::string> DemoBackend::answer_call(std::string_view call_params) {
  auto call = velmor::peer::parse_page_call(call_params);
  Answer a;
  if (!call) {
    a = failure("not a page call");
  } else if (call->origin != config_.origin) {
    say("refused a call from " + printable(call->origin));
    a = failure("calls from " + call->origin + " are not served");
  } else {
    a = handle(call->method, call->params);
  }
  return {a.status, a.value.dump()};
}

std::optional<std::pair<int, std::string>> DemoBackend::answer_call(std::string_view call_id,
                                                                    std::string_view call_params) {
  // Both members must be set before dispatch, since handlers read call_id_ and may set deferred_.
  // Without the reset, one deferred call would make later calls return nullopt too.
  call_id_ = std::string(call_id);
  deferred_ = false;
  auto answer = answer_call(call_params);
  // The value the handler returned is dropped here; sending it as well would answer the same call
  // twice.
  if (deferred_) return std::nullopt;
  return answer;
}

Answer DemoBackend::handle(std::string_view method, const Json& params) {
  auto it = handlers_.find(method);
  if (it == handlers_.end()) {
    // An unknown name is arbitrary page text and is escaped for the log; a known one equals a key
    // of handlers_ and is logged as it is.
    say("no handler for " + printable(method));
    return failure("unknown method: " + std::string(method));
  }
  // The log line and the chunks of a stream speak for themselves.
  if (method != "log" && method != "fetch.pull") say("call " + std::string(method));
  return it->second(params);
}

namespace {

// A verdict for every name asked about: true when `served` says so, else
// refused by this backend, naming the feature.
template <class Served>
Json verdicts(const Json& names, Served served) {
  Json out = Json::object();
  for (const auto& n : names.as_array()) {
    std::string name = n.as_string();
    // Empty names are left out of the result instead of being refused.
    if (name.empty()) continue;
    if (served(name)) {
      out.set(name, true);
    } else {
      Json no = Json::object();
      no.set("why", "backend");
      no.set("feature", name);
      out.set(name, std::move(no));
    }
  }
  return out;
}

}  // namespace

// Calls are checked against the live handler table, so a newly registered handler is reported
// without further edits. Events are checked against kEvents, which has to be extended by hand.
Answer DemoBackend::capabilities(const Json& params) const {
  Json calls = verdicts(params["calls"], [&](const std::string& name) { return handlers_.count(name) > 0; });
  Json events = verdicts(params["events"], [](const std::string& name) {
    return std::find(kEvents.begin(), kEvents.end(), name) != kEvents.end();
  });
  Json answer = Json::object();
  answer.set("calls", std::move(calls));
  answer.set("events", std::move(events));
  return ok(std::move(answer));
}

Answer DemoBackend::log(const Json& params) {
  std::string level = params["level"].as_string("info");
  // After this check the level is one of four fixed words, so only the message needs escaping
  // below.
  if (std::find(kLogLevels.begin(), kLogLevels.end(), level) == kLogLevels.end()) level = "info";
  out_ << "page " << level << ": " << printable(text_of(params["msg"])) << std::endl;
  return ok();
}

// Loads the whole body up front in either mode; streaming only changes the delivery. Without
// stream the body travels inside the answer, otherwise the answer holds just the head and the page
// collects the rest with fetch.pull.
Answer DemoBackend::fetch(const Json& params) {
  std::string id = params["id"].as_string();
  bool stream = params["stream"].as_bool();
  if (stream && id.empty()) return failure("fetch: a streamed request needs an id");
  std::string method = params["method"].as_string("GET");
  FetchResult r = fetch_local(config_.page_dir, params["url"].as_string(), method);
  // Only an error text rejects the promise; the result's status number is handed to the page in
  // the head for it to judge.
  if (!r.error.empty()) return failure(r.error);

  Json headers = Json::object();
  headers.set("content-type", r.content_type);
  // Counts the raw bytes, not the longer base64 text, and must be read before the body is moved
  // into the stream below.
  headers.set("content-length", std::to_string(r.body.size()));
  Json head = Json::object();
  head.set("status", r.status);
  head.set("statusText", r.status_text);
  head.set("headers", std::move(headers));
  head.set("url", r.url);
  head.set("redirected", false);
  if (stream) {
    // A second request with the same id replaces the earlier stream and starts again at offset 0.
    streams_[id] = Stream{std::move(r.body), 0};
  } else if (!r.body.empty()) {
    // Base64 lets arbitrary bytes travel in a JSON string. For an empty body the field is absent.
    head.set("bodyB64", base64(r.body));
  }
  return ok(std::move(head));
}

// Each pull returns the next piece and advances the offset; the end gets an answer of its own. A
// body of 150000 bytes yields 65536, 65536 and 18928 bytes, and the fourth pull returns done.
Answer DemoBackend::fetch_pull(const Json& params) {
  auto it = streams_.find(params["id"].as_string());
  if (it == streams_.end()) return failure("fetch.pull: no open stream with that id");
  Stream& s = it->second;
  Json chunk = Json::object();
  if (s.offset >= s.body.size()) {
    // This frees the body and leaves s dangling, so s must not be used afterwards. Another pull
    // with this id fails as having no open stream.
    streams_.erase(it);
    chunk.set("done", true);
    return ok(std::move(chunk));
  }
  std::size_t n = std::min(kChunk, s.body.size() - s.offset);
  // Cutting a string_view avoids copying the whole body for each chunk.
  chunk.set("bodyB64", base64(std::string_view(s.body).substr(s.offset, n)));
  s.offset += n;
  return ok(std::move(chunk));
}

// --- Screens & system -------------------------------------------------------

void DemoBackend::ask_screens() {
  std::string id = "q" + std::to_string(++queries_);
  outbox_.push_back("GET " + id + " screens");
  // Remembering the id lets on_system_event pick out the replies that carry screen lists.
  screens_queries_.insert(std::move(id));
}

Answer DemoBackend::screens() {
  // The answer arrives as GOT and reaches the page as screens-changed; until
  // then the page gets the last list (null before the first).
  ask_screens();
  return ok(screens_);
}

void DemoBackend::on_system_event(std::string_view line) {
  using namespace std::chrono;
  if (line.starts_with("GOT ")) {
    // Searching from index 4 finds the space after the query id: in "GOT q1 [...]" it is at 6, so
    // the id is the two characters from 4 and the JSON starts at 7.
    auto sp = line.find(' ', 4);
    if (sp == std::string_view::npos) return;
    auto query = screens_queries_.find(line.substr(4, sp - 4));
    if (query == screens_queries_.end()) return;
    // Removed before parsing, so a malformed reply also ends its query and the previous list stays
    // in place.
    screens_queries_.erase(query);
    auto list = Json::parse(line.substr(sp + 1));
    if (!list || !list->is_array()) return;
    screens_ = std::move(*list);
    if (page_loaded()) emit("screens-changed", screens_);
    return;
  }
  // SYS theme reaches the page as the theme event (below).
  if (line != "SYS screens" && line != "SYS sleep" && line != "SYS wake") return;
  Json e = Json::object();
  e.set("kind", std::string(line.substr(4)));
  e.set("at", static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()));
  if (page_loaded()) emit("system", std::move(e));
  // The monitors changed: ids may mean other screens now.
  if (line == "SYS screens") ask_screens();
}

// --- Window operations ------------------------------------------------------

void DemoBackend::add_window_handlers() {
  // Builds handlers for operations that need no parameters. The inner lambda copies op, because
  // the factory's own parameter is gone by the time the page calls.
  auto winop = [this](std::string op) {
    return [this, op](const Json&) {
      outbox_.push_back("WINOP " + op);
      return ok();
    };
  };
  handlers_["win.center"] = winop("center");
  handlers_["win.zoom"] = winop("zoom");
  handlers_["win.fullscreen"] = winop("fullscreen");
  // Geometry events are off until someone wants them.
  handlers_["win.watch"] = winop("geom 1");
  handlers_["win.setAlwaysOnTop"] = [this](const Json& p) {
    // Checked before on_top_ changes, so a rejected call leaves the remembered state as it was.
    if (!p["enabled"].is_bool()) return failure("win.setAlwaysOnTop: enabled must be true or false");
    on_top_ = p["enabled"].as_bool();
    outbox_.push_back(std::string("WINOP ontop ") + (on_top_ ? "1" : "0"));
    return ok();
  };
  handlers_["win.setPosition"] = [this](const Json& p) {
    if (!p["x"].is_number() || !p["y"].is_number()) return failure("win.setPosition: x and y must be numbers");
    // Whole numbers within what any desktop spans; the launcher reads them.
    auto n = [](const Json& v) { return std::to_string(static_cast<long>(std::clamp(v.as_number(), -1e6, 1e6))); };
    // A screen number selects spos, otherwise pos is sent. The cast drops fractions: screen 2, x
    // 12.7, y -40 with px units gives "WINOP spos 2 12 -40 px", while an x of 5e9 is clamped to
    // 1000000.
    if (p["screen"].is_number()) {
      bool px = p["units"].is_string() && p["units"].as_string() == "px";
      outbox_.push_back("WINOP spos " + n(p["screen"]) + " " + n(p["x"]) + " " + n(p["y"]) + (px ? " px" : ""));
    } else {
      outbox_.push_back("WINOP pos " + n(p["x"]) + " " + n(p["y"]));
    }
    return ok();
  };
  handlers_["win.getState"] = [this](const Json&) {
    Json s = window_state_.is_object() ? window_state_ : Json::object();
    // Set last, so the flag this backend last requested overrides a field of the same name in the
    // cached window state.
    s.set("alwaysOnTop", on_top_);
    return ok(std::move(s));
  };
}

void DemoBackend::on_window_event(std::string_view line) {
  using namespace std::chrono;
  bool state = line.starts_with("WINSTATE ");
  if (!state && !line.starts_with("WINGEOM ")) return;
  std::string_view rest = line.substr(state ? 9 : 8);
  std::string_view id = rest.substr(0, rest.find(' '));
  Json e = Json::object();
  if (state) {
    // With no space after the id, id covers all of rest and id.size() + 1 would lie past the end,
    // where substr throws. The min yields an empty text instead, which ends in the return below
    // unless it parses as an object.
    auto json = Json::parse(rest.substr(std::min(rest.size(), id.size() + 1)));
    if (!json || !json->is_object()) return;
    e = *json;
    // Only the main window's state is cached, as win.getState answers for that window alone;
    // states of other windows are just forwarded.
    if (id == "main") window_state_ = *json;
  }
  e.set("id", std::string(id));
  e.set("at", static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()));
  if (page_loaded()) emit(state ? "window-state" : "window-geometry", std::move(e));
}

// --- Windows ----------------------------------------------------------------

void DemoBackend::add_secondary_window_handlers() {
  handlers_["windows.open"] = [this](const Json& p) {
    struct Kind {
      std::string_view name, title, frame, transparent;
    };
    static constexpr Kind kKinds[] = {
        {"framed", "Framed window", "1", "0"},
        {"frameless", "Frameless window", "0", "0"},
        {"transparent", "Transparent window", "0", "1"},
    };
    std::string kind = p["kind"].as_string();
    const Kind* k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& c) { return c.name == kind; });
    if (k == std::end(kKinds)) return failure("windows.open: kind must be framed, frameless or transparent");
    // One counter serves all three kinds and never goes down, so an id is not reused after its
    // window closes: framed-1 may be followed by frameless-2.
    long n = ++opened_;
    std::string id = kind + "-" + std::to_string(n);
    // Fields by position: id, page, title, size, frame, -, transparent, -,
    // -, -, x, y, menu bar, -, owner. Three side by side, then the next
    // row a little lower.
    std::vector<std::string> f(15);
    f[0] = id;
    f[1] = (config_.page_dir / "window.html").string();
    f[2] = std::string(k->title) + " " + std::to_string(n);
    f[3] = "380x260";
    f[4] = k->frame;
    f[6] = k->transparent;
    // The fifth window gets x = 60 + 400 * 1 = 460 and y = 380 + 40 * 1 = 420. The row offset
    // wraps after five rows, so the sixteenth window lands where the first did.
    f[10] = std::to_string(60 + 400 * ((n - 1) % 3));
    f[11] = std::to_string(380 + 40 * ((n - 1) / 3 % 5));
    f[14] = "main";
    std::string line = "WINOPEN ";
    // Unused fields stay as empty text between tabs, since the fields are identified by position.
    for (std::size_t i = 0; i < f.size(); ++i) line += (i ? "\t" : "") + f[i];
    outbox_.push_back(std::move(line));
    // Recorded as soon as the request is queued, so the page can close or drag the window by this
    // id right away.
    secondary_.insert(id);
    Json r = Json::object();
    r.set("id", id);
    return ok(std::move(r));
  };
  // Only the windows this card opened; the main window is not for closing.
  auto known = [this](const Json& p) -> std::optional<std::string> {
    std::string id = p["id"].as_string();
    if (!secondary_.contains(id)) return std::nullopt;
    return id;
  };
  handlers_["windows.close"] = [this, known](const Json& p) {
    auto id = known(p);
    if (!id) return failure("windows.close: no such window");
    // The id stays in secondary_ until WINCLOSED arrives, so windows.list still shows the window
    // in the meantime.
    outbox_.push_back("WINCLOSE " + *id);
    return ok();
  };
  handlers_["windows.drag"] = [this, known](const Json& p) {
    auto id = known(p);
    if (!id) return failure("windows.drag: no such window");
    outbox_.push_back("DRAGWIN@" + *id);
    return ok();
  };
  handlers_["windows.list"] = [this](const Json&) {
    Json list = Json::array();
    // The order is that of the text, not of opening: framed-10 comes before framed-2.
    for (const auto& id : secondary_) list.push(id);
    return ok(std::move(list));
  };
}

void DemoBackend::on_secondary_window_event(std::string_view line) {
  using namespace std::chrono;
  if (!line.starts_with("WINCLOSED ")) return;
  std::string id(line.substr(10));
  // Erasing an unknown id does nothing, and the page is still told about the closing.
  secondary_.erase(id);
  Json e = Json::object();
  e.set("id", id);
  e.set("at", static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()));
  if (page_loaded()) emit("window-closed", std::move(e));
}

// A line claimed by services_ stops here. Otherwise it is offered to each of the following methods
// in turn; those defined here return early when the prefix is not theirs.
void DemoBackend::on_event(std::string_view line) {
  if (services_.on_event(line)) return;
  on_system_event(line);
  on_window_event(line);
  on_secondary_window_event(line);
  on_menu_event(line);
  on_web_event(line);
  on_desktop_event(line);
  on_clipboard_event(line);
  if (line == "SYS theme dark" || line == "SYS theme light") {
    int dark = line == "SYS theme dark" ? 1 : 0;
    // A repeated report of the same theme raises no event. The first one always passes, because
    // theme_ starts at -1.
    if (dark == theme_) return;
    theme_ = dark;
    if (page_loaded()) {
      Json d = Json::object();
      d.set("dark", dark == 1);
      emit("theme", std::move(d));
    }
  }
}

// Ticks before the first page load are dropped rather than queued, and they do not advance the
// number.
void DemoBackend::tick() {
  if (!page_loaded()) return;
  using namespace std::chrono;
  Json data = Json::object();
  data.set("n", ++ticks_);
  data.set("at", static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()));
  // Uptime uses the steady clock, so setting the system time does not disturb it. It is given in
  // seconds: 1534 ms becomes 1.534.
  data.set("uptime", duration_cast<milliseconds>(steady_clock::now() - started_).count() / 1000.0);
  emit("tick", std::move(data));
}

// Hands over the queued lines and leaves an empty outbox in one step, so no line is returned
// twice.
std::vector<std::string> DemoBackend::take_outgoing() { return std::exchange(outbox_, {}); }

}  // namespace demo
