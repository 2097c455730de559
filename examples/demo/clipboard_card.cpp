// The "Clipboard" card's backend side: the page library's clipboard calls
// become CLIPWRITE, CLIPWATCH and the clipboard queries (GET clipboard,
// GET clipboard:count, whose GOT settles the page's call), and CLIPCHANGE
// reaches the page as the clipboard-change event.
#include <string>
#include <string_view>

#include "backend.h"
#include "launcher/text.h"

namespace demo {

using velmor::peer::Json;

namespace {

// The watch's interval when the page does not name one.
constexpr int kDefaultWatchMs = 500;

std::string field_of(const Json& v) { return velmor::wire_escaped(v.is_string() ? v.as_string() : std::string()); }

// The plain text of an HTML fragment, for programs that cannot paste HTML:
// the tags dropped.
std::string without_tags(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out += c;
  }
  return out;
}

}  // namespace

void DemoBackend::add_clipboard_handlers() {
  handlers_["clip.write"] = [this](const Json& p) {
    std::string line = "CLIPWRITE " + field_of(p["text"]) + "\t" + field_of(p["html"]) + "\t" + field_of(p["image"]) +
                       "\t" + velmor::wire_escaped(without_tags(p["html"].as_string()));
    if (p["paths"].is_array())
      for (const Json& path : p["paths"].as_array()) line += "\t" + field_of(path);
    outbox_.push_back(std::move(line));
    return Answer{0, Json(true)};
  };
  handlers_["clip.read"] = [this](const Json&) { return ask_launcher("GET", "clipboard"); };
  handlers_["clip.changeCount"] = [this](const Json&) { return ask_launcher("GET", "clipboard:count"); };
  handlers_["clip.watch"] = [this](const Json& p) {
    int ms = p["intervalMs"].is_number() ? static_cast<int>(p["intervalMs"].as_number()) : kDefaultWatchMs;
    outbox_.push_back("CLIPWATCH " + std::to_string(ms > 0 ? ms : kDefaultWatchMs));
    return Answer{0, Json(true)};
  };
  handlers_["clip.unwatch"] = [this](const Json&) {
    outbox_.push_back("CLIPWATCH 0");
    return Answer{0, Json(true)};
  };
}

void DemoBackend::on_clipboard_event(std::string_view line) {
  if (!velmor::starts_with(line, "CLIPCHANGE ")) return;
  std::string_view rest = line.substr(11);
  std::size_t sp = rest.find(' ');
  Json e = Json::object();
  e.set("changeCount", static_cast<double>(velmor::parse_double(rest.substr(0, sp))));
  e.set("self", sp != std::string_view::npos && rest.substr(sp + 1) == "1");
  if (page_loaded()) emit("clipboard-change", std::move(e));
}

}  // namespace demo
