/*
 * Turns share URLs into locations that can be opened and works out which bytes a response carries.
 * A share URL is decoded, checked segment by segment and encoded again. A Range header and the
 * file size give a byte range, from which the status and headers are built. StreamPace alone keeps
 * state between calls, and its begin and end must be paired.
 */
#include "web/share_files.h"

#include <cstdlib>

#include "launcher/text.h"

namespace velmor {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign with at least two more characters after it, and the byte
// those two give (a character that is no hexadecimal digit counts as 0).
bool is_escape(std::string_view s, std::size_t i) { return s[i] == '%' && i + 2 < s.size(); }
char escaped_byte(std::string_view s, std::size_t i) {
  int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
  return static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
}

// Reads a signed 64-bit decimal at the start of `s` (no number: 0).
std::int64_t leading_int64(std::string_view s) {
  // strtoll needs a terminated string, which a view does not promise. It stops at the first
  // character that is no digit, so "100-199" gives 100.
  std::string t(s.substr(0, 32));
  return std::strtoll(t.c_str(), nullptr, 10);
}

std::string uri_escaped_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Slashes stay, so the path keeps its segments. A percent sign is not listed and becomes %25,
    // so it cannot be taken for an escape later.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string share_scheme_url(std::string_view share_url) {
  return std::string(kShareScheme) + "://" + std::string(share_url.substr(7));
}

std::string shown_url(std::string_view url) {
  std::string prefix = std::string(kShareScheme) + "://";
  if (!starts_with(url, prefix)) return std::string(url);
  return "file://" + std::string(url.substr(prefix.size()));
}

bool is_share_url(std::string_view url) { return url.size() >= 8 && starts_with(url, "file://") && url[7] != '/'; }

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_escape(s, i)) {
      out += escaped_byte(s, i);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<std::string> share_location(std::string_view share_url, std::string_view root) {
  // The engine removes dot segments before anything is decoded, so a ".."
  // or a separator that decoding makes would still climb out of the share.
  std::string_view in = share_url.substr(7);
  std::string path;
  std::size_t segment = 0;  // where the last segment starts in `path`
  // Looks at the decoded text, so "%2E%2E" is refused like "..". The last segment has no separator
  // behind it and is checked after the loop.
  auto segment_ok = [&] { return std::string_view(path).substr(segment) != ".."; };
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (is_escape(in, i)) {
      char c = escaped_byte(in, i);
      if (c == '/' || c == '\\') return std::nullopt;
      path += c;
      i += 2;
    } else if (in[i] == '/' || in[i] == '\\') {
      if (!segment_ok()) return std::nullopt;
      path += '/';
      segment = path.size();
    } else {
      path += in[i];
    }
  }
  if (!segment_ok()) return std::nullopt;
  if (!root.empty()) return "file://" + uri_escaped_path(std::string(root) + "/" + path);
  return "smb://" + uri_escaped_path(path);
}

ByteRange decide_range(std::optional<std::string_view> header, std::int64_t size) {
  ByteRange r;
  if (!header || !starts_with(*header, "bytes=") || size <= 0) return r;
  std::string_view spec = header->substr(6);
  std::int64_t first = leading_int64(spec);
  std::int64_t last = size - 1;
  std::size_t dash = spec.find('-');
  if (dash != std::string_view::npos && dash + 1 < spec.size()) last = leading_int64(spec.substr(dash + 1));
  if (last >= size) last = size - 1;
  // "bytes=-500" gives a first of -500 and so serves the whole file.
  if (first < 0 || first >= size) return r;
  // With a size of 1000, "bytes=500-100" becomes 500 to 999.
  if (last < first) last = size - 1;
  r.partial = true;
  r.first = first;
  r.last = last;
  // Ranges reaching the end are streamed and need no cap. For a file of 30000000 bytes,
  // "bytes=0-20000000" ends at 16777215.
  if (r.last < size - 1 && r.length() > kMaxMemoryRange) r.last = r.first + kMaxMemoryRange - 1;
  return r;
}

ShareResponse share_response(const ByteRange& r, std::int64_t size) {
  ShareResponse out;
  out.headers = {{"Access-Control-Allow-Origin", "*"}, {"Accept-Ranges", "bytes"}};
  if (!r.partial) {
    out.status = 200;
    out.reason = "OK";
    out.headers.emplace_back("Content-Length", std::to_string(size));
    return out;
  }
  out.status = 206;
  out.reason = "Partial Content";
  out.headers.emplace_back("Content-Length", std::to_string(r.length()));
  out.headers.emplace_back("Content-Range", "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
                                                std::to_string(size));
  return out;
}

void StreamPace::begin(long resident_kb) {
  // Streams that overlap share the base of the first one.
  if (streams_++ == 0) {
    base_ = resident_kb;
    at_once_ = true;
    pieces_ = 0;
  }
}

void StreamPace::end() {
  if (streams_ > 0) --streams_;
}

bool StreamPace::due() { return ++pieces_ % kPiecesPerLook == 0; }

void StreamPace::looked(long resident_kb) {
  const long grown = resident_kb - base_;
  // Growth between the two limits changes nothing, so the mode does not flip at each look. By
  // default 17000 kB turns reading at once off, until growth is below 12288 kB.
  if (at_once_ && grown > high_) at_once_ = false;
  else if (!at_once_ && grown < low_) at_once_ = true;
}

}  // namespace velmor
