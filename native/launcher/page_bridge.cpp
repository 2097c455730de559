/*
 * Carries page calls to the backend as CALL lines and turns answers back into something a page can
 * settle. For the main window, record stores each message with its source URL, and main_call_event
 * later takes that entry to append the origin to the parameters. Secondary windows skip the queue:
 * their shim posts a numbered message, window_call_event wraps it, and settle_target splits the
 * answer's id back into window and number.
 */
#include "launcher/page_bridge.h"

#include <algorithm>

#include "launcher/json_read.h"
#include "launcher/json_writer.h"
#include "launcher/text.h"
#include "windows/origin.h"

namespace velmor {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// True for empty text, so callers that need a number check the length themselves.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// The body of a single-quoted script string holding `s` exactly.
std::string js_single_quoted_body(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Where char is signed, UTF-8 bytes above 127 would be negative, pass the c < 32 test and
    // index kHex out of range.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        // Other control bytes become two hex digits: a tab, 9, is written as \x09.
        if (c < 32) {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

}  // namespace

bool is_main_call_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), is_hex_digit);
}

void RecentMessages::record(std::string text, std::string source_url, const std::string* call_id) {
  Entry& e = entries_.emplace_back();
  e.text = std::move(text);
  e.source_url = std::move(source_url);
  if (call_id) {
    e.call_id = *call_id;
    e.awaited = true;
  } else {
    count_idle(e);
  }
  // This can remove the entry just added: a single idle message of 5 MiB exceeds the byte limit on
  // its own.
  trim();
}

void RecentMessages::count_idle(const Entry& e) {
  ++idle_;
  idle_bytes_ += e.bytes();
}

void RecentMessages::uncount_idle(const Entry& e) {
  --idle_;
  idle_bytes_ -= e.bytes();
}

std::optional<std::string> RecentMessages::take(std::string_view id) {
  // The id member as the page wrote it (JSON.stringify quotes as we do).
  const std::string needle = std::move(JsonWriter().member("id", id)).take();
  // Searches from the front, so the oldest match wins. The needle includes the closing quote, so
  // id ab1 does not match a message with id ab12.
  auto match = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.text.find(needle) != std::string::npos; });
  // This builder no longer waits: when the entry it takes is not the one
  // recorded for it, that one becomes an ordinary entry.
  bool took_own = match != entries_.end() && match->awaited && match->call_id == id;
  // Nothing is trimmed in this block, because erasing from the deque would invalidate `match`,
  // which is still needed below.
  if (!took_own) {
    auto own = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.awaited && e.call_id == id; });
    if (own != entries_.end()) {
      own->awaited = false;
      count_idle(*own);
    }
  }
  if (match == entries_.end()) {
    // The entry released above may have just pushed the idle ones over a limit.
    trim();
    return std::nullopt;
  }
  std::string url = std::move(match->source_url);
  if (!match->awaited) uncount_idle(*match);
  entries_.erase(match);
  trim();
  return url;
}

void RecentMessages::trim() {
  while (idle_ > kIdleLimit || idle_bytes_ > kIdleByteLimit) {
    auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.awaited; });
    uncount_idle(*oldest);
    entries_.erase(oldest);
  }
}

RecentMessages& recent_messages() {
  // Built on the first call and shared by all callers, so that recording and taking see the same
  // entries.
  static RecentMessages queue;
  return queue;
}

bool append_with_origin(std::string_view params, std::string_view origin, std::string& out) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t open = params.find_first_not_of(kSpace);
  // All checks come before the first write, which keeps `out` unchanged on failure. Valid JSON
  // that starts with [ must also end with ], which the next step relies on.
  if (open == std::string_view::npos || params[open] != '[' || !json_accepts(params)) {
    return false;
  }
  std::size_t close = params.find_last_not_of(kSpace);  // the array's ]
  std::size_t start = out.size();
  out.append(params.substr(open, close - open));
  // A raw line break in valid JSON can only be spacing between tokens, and
  // would split the wire line.
  std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                  [](char c) { return c == '\r' || c == '\n'; }, ' ');
  // Looks past the opening bracket for an element: [1] needs a comma before the origin, [] does
  // not. The search begins at `start` because `out` may already hold the head of the line.
  if (out.find_first_not_of(kSpace, start + 1) != std::string::npos) out.push_back(',');
  append_json_quoted(origin, out);
  out.push_back(']');
  return true;
}

MainCall main_call_event(std::string_view id, std::string_view params, RecentMessages& queue) {
  // Taken before the id is checked; otherwise a call with a bad id would leave its awaited entry
  // in the queue, outside both limits.
  std::optional<std::string> source = queue.take(id);
  MainCall call;
  if (!is_main_call_id(id)) return call;
  if (params.empty()) params = "[]";
  call.line.reserve(6 + id.size() + params.size() + 32);
  call.line = "CALL ";
  call.line += id;
  call.line += ' ';
  // Without a recorded message the origin is the text "null", and the call is still sent.
  if (!append_with_origin(params, source ? url_origin(*source) : "null", call.line)) {
    call.line.clear();
    call.kind = MainCall::refused;
    return call;
  }
  call.kind = MainCall::send;
  return call;
}

// The views in the result point into `id`, which must outlive them. For example, q12 is query 12,
// a:b:7 is call 7 of window a:b, and "a:" gives none.
SettleTarget settle_target(std::string_view id) {
  if (id.size() > 1 && id[0] == 'q' && all_digits(id.substr(1))) return {SettleKind::query, id.substr(1), {}};
  // Window ids may hold colons themselves; the call number after the last
  // one is digits only.
  if (std::size_t colon = id.rfind(':'); colon != std::string_view::npos) {
    std::string_view number = id.substr(colon + 1);
    if (number.empty() || !all_digits(number)) return {};
    return {SettleKind::window, id.substr(0, colon), number};
  }
  return {SettleKind::main, id, {}};
}

// The result travels as a quoted string that the page parses, so text that is not JSON cannot
// break the script. The number goes in unquoted and must be digits, as settle_target ensures.
std::string window_resolve_script(std::string_view number, bool ok, std::string_view result) {
  std::string js = "window.__velmResolve(";
  js += number;
  js += ok ? ",true," : ",false,";
  append_json_quoted(is_valid_utf8_fast(result) ? result : std::string_view(), js);
  js += ')';
  return js;
}

// The guard at the top makes a second run do nothing, so calls still pending are kept. Each call
// is deleted from `pending` before it settles, so a repeated answer is ignored, and a result that
// does not parse arrives as null.
std::string window_shim_script(std::string_view window_id, bool frameless) {
  std::string js =
      "(() => {if (window.__velmShim) return; window.__velmShim = true;window.__VELM_WIN = '";
  js += js_single_quoted_body(window_id);
  js += "';window.__VELM_FRAMELESS = ";
  js += frameless ? "true" : "false";
  js +=
      ";const post = window.__velmorPost;"
      "let seq = 0; const pending = {};window.__invoke = (payload) => new Promise((res, rej) => {  "
      "const s = ++seq; pending[s] = { res, rej };  post(String(s) + ':' + String(payload));});"
      "window.__velmResolve = (s, ok, jsonText) => {  const p = pending[s]; if (!p) return; delete pending[s];  "
      "let v = null; try { v = JSON.parse(jsonText); } catch (e) {}  ok ? p.res(v) : p.rej(v);};})();";
  return js;
}

std::optional<std::string> window_call_event(std::string_view window_id, std::string_view message,
                                             std::string_view source_url) {
  std::size_t colon = message.find(':');
  // The colon's index is also the length of the number, so one comparison limits it to 15 digits.
  if (colon == std::string_view::npos || colon == 0 || colon > 15 || !all_digits(message.substr(0, colon))) {
    return std::nullopt;
  }
  std::string_view payload = message.substr(colon + 1);
  std::string origin = url_origin(source_url);
  std::string line;
  line.reserve(16 + window_id.size() + colon + payload.size() + origin.size());
  line += "CALL ";
  line += window_id;
  line += ':';
  line += message.substr(0, colon);
  line += ' ';
  JsonWriter w(std::move(line));
  // The payload is written as one JSON string, not spliced in as an array: 3:[1] from window w1
  // gives CALL w1:3 ["[1]", then the origin.
  w.array().value(payload).value(origin).end();
  return std::move(w).take();
}

// Nothing separates the flag from the number: call 7 settled with null reads "17 null" on success
// and "07 null" on failure.
std::string window_reply_text(std::string_view number, bool ok, std::string_view result) {
  std::string text;
  text.reserve(2 + number.size() + result.size());
  text += ok ? '1' : '0';
  text += number;
  text += ' ';
  text += result;
  return text;
}

}  // namespace velmor
