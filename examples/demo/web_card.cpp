// The "Web" card's share of the backend: NAVQ answered by the page's
// switch (links go to the system's browser, or nowhere), popups let open as
// windows, DOWNLOAD, DROP and PDF results passed on to the page, and find
// in page forwarded as FIND with the page's own call id.
#include <cstdlib>
#include <string>

#include "backend.h"
#include "launcher/text.h"

namespace demo {

using velmor::peer::Json;

namespace {

Answer ok_with(Json v) { return {0, std::move(v)}; }

// Field `i` of a TAB-separated text.
std::string tab_field(std::string_view text, std::size_t i) {
  std::vector<std::string_view> f;
  velmor::split_fields(text, f);
  return std::string(velmor::field(f, i));
}

std::string pdf_path() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home == '/' ? home : "/tmp") + "/velmor-demo-page.pdf";
}

}  // namespace

void DemoBackend::add_web_handlers() {
  handlers_["web.allowLinks"] = [this](const Json& p) {
    allow_links_ = p["allow"].as_bool(true);
    return ok_with(Json(allow_links_));
  };
  handlers_["web.pdf"] = [this](const Json&) {
    std::string id = "pdf" + std::to_string(++pdfs_);
    std::string path = pdf_path();
    outbox_.push_back("PDF " + id + " " + velmor::wire_escaped(path));
    Json r = Json::object();
    r.set("path", path);
    return ok_with(std::move(r));
  };
  handlers_["win.find"] = [this](const Json& p) {
    std::string term = p["term"].as_string();
    for (char& c : term) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    outbox_.push_back("FIND " + call_id_ + " " + term + "\t" + (p["forward"].as_bool(true) ? "1" : "0") + "\t" +
                      (p["matchCase"].as_bool(false) ? "1" : "0"));
    deferred_ = true;
    return ok_with(Json());
  };
  handlers_["win.stopFind"] = [this](const Json&) {
    outbox_.push_back("STOPFIND " + call_id_);
    deferred_ = true;
    return ok_with(Json());
  };
}

void DemoBackend::on_web_event(std::string_view line) {
  auto rest = [&](std::size_t n) { return line.substr(n); };
  if (line.starts_with("NAVQ ")) {
    // NAVQ token window\turl\tkind: the token is the second word.
    std::string_view after = rest(5);
    std::string token(after.substr(0, after.find(' ')));
    std::string fields(after.substr(after.find(' ') + 1));
    std::string url = tab_field(fields, 1);
    std::string answer = allow_links_ ? "external" : "deny";
    outbox_.push_back("NAVR " + token + " " + answer);
    Json e = Json::object();
    e.set("url", url);
    e.set("answer", answer);
    e.set("external", tab_field(fields, 2).empty());
    if (page_loaded()) emit("web-nav", std::move(e));
  } else if (line.starts_with("POPUPQ ")) {
    std::string_view after = rest(7);
    outbox_.push_back("POPUPR " + std::string(after.substr(0, after.find(' '))) + " window");
  } else if (line.starts_with("POPUP ") || line.starts_with("DOWNLOAD ")) {
    bool popup = line.starts_with("POPUP ");
    auto v = Json::parse(rest(popup ? 6 : 9));
    if (v && page_loaded()) emit(popup ? "web-popup" : "web-download", std::move(*v));
  } else if (line.starts_with("DROP ")) {
    auto v = Json::parse(rest(5));
    Json d = Json::object();
    d.set("paths", v ? std::move(*v) : Json::array());
    if (page_loaded()) emit("drop", std::move(d));
  } else if (line.starts_with("GOT pdf")) {
    std::string_view after = rest(4);
    auto v = Json::parse(after.substr(after.find(' ') + 1));
    if (v && page_loaded()) emit("web-pdf", std::move(*v));
  }
}

}  // namespace demo
