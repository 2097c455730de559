/*
 * Prepares the texts that page services exchange with pages and show in dialogs, working on
 * strings alone. A find call passes through here twice: its script is built before evaluation, and
 * its result becomes the answer afterwards.
 */
#include "web/page_services.h"

#include "launcher/json_writer.h"
#include "launcher/text.h"
#include "page_scripts.h"
#include "windows/origin.h"

namespace velmor {

// "a:b:7" gives "a:b". The result is a view into call_id, which must outlive it.
std::string_view window_of_call(std::string_view call_id) {
  std::size_t colon = call_id.rfind(':');  // window ids may hold colons
  return colon == std::string_view::npos ? std::string_view("main") : call_id.substr(0, colon);
}

// Quoting the term as JSON keeps its quotes and backslashes from ending the literal; a call ends
// like ("a",true,false).
std::string find_script(std::string_view term, bool match_case, bool forward) {
  std::string js(page::find_js);
  js += '(';
  append_json_quoted(term, js);
  js += match_case ? ",true," : ",false,";
  js += forward ? "true)" : "false)";
  return js;
}

std::string find_answer(std::string_view script_json) {
  if (script_json.empty() || script_json == "null") return std::string(kNotFound);
  return std::string(script_json);
}

std::string dialog_caption(std::string_view page_url, std::string_view app_title) {
  std::string origin = url_origin(page_url);
  std::size_t sep = origin.find("://");
  std::string host = sep == std::string::npos ? std::string() : origin.substr(sep + 3);
  return host.empty() ? std::string(app_title) : host;
}

std::string leave_page_message(std::string_view message) {
  return message.empty() ? std::string("Changes you made may not be saved.") : std::string(message);
}

std::string pdf_written(std::string_view path) {
  JsonWriter w;
  w.object().member("ok", true).member("path", path);
  return std::move(w.end()).take();
}

}  // namespace velmor
