/*
 * Turns a URL into the contents of a file in one folder, shaped like a web response. fetch_local
 * drops the query, sorts the URL by scheme, checks the method, decodes the path and resolves it on
 * disk, and reads the file only when the resolved path lies within the folder. A failure takes one
 * of two forms: a refusal, which sets only the error text, or an ordinary response with an HTTP
 * error status. Nothing is kept between calls.
 */
#include "resources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "launcher/base64.h"
#include "windows/origin.h"

namespace demo {

namespace fs = std::filesystem;

namespace {

// The text is copied into the status line before it is moved into the body, so these lines must
// keep their order.
FetchResult status_only(int status, std::string text) {
  FetchResult r;
  r.status = status;
  r.status_text = text;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(text) + "\n";
  return r;
}

// The status keeps its default of 200 here, so a caller has to look at error before status.
FetchResult refused(std::string why) {
  FetchResult r;
  r.error = std::move(why);
  return r;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// nullopt for a malformed escape or an escaped NUL (which would cut the
// path short at the system call).
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must be present: "a%4" has size 3 with the "%" at 1, and 1 + 2 >= 3 rejects it.
    // In "%41" the digits give 4 * 16 + 1 = 65, an "A".
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Skips the two digits; the loop steps past the "%". Decoded text is not looked at again, so
    // "%2541" becomes "%41" and stays so.
    i += 2;
  }
  return out;
}

// The scheme of an absolute URL, lower-cased; empty for a relative reference.
std::string scheme_of(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    char c = url[i];
    if (c == ':') {
      std::string s(url.substr(0, i));
      std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
      return s;
    }
    // A character no scheme may hold, such as "/", before the first colon makes the reference
    // relative: "img/a:b.png" has no scheme.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// Compares whole path components, not characters, so "/srv/page2" is not within "/srv/page". The
// root itself counts as within.
bool is_within(const fs::path& root, const fs::path& p) {
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

}  // namespace

// The scheme is judged before the method, so a POST to an https URL is refused and does not get a
// 405.
FetchResult fetch_local(const fs::path& root_dir, std::string_view url, std::string_view method) {
  std::string_view target = url;
  // Cut before decoding, so an escaped "#" stays part of the file name: "a%23b.txt" asks for
  // "a#b.txt".
  if (auto cut = target.find_first_of("?#"); cut != std::string_view::npos) target = target.substr(0, cut);

  std::string scheme = scheme_of(target);
  bool absolute_path = false;
  if (scheme == "http" || scheme == "https") return refused("this backend serves only local resources");
  if (scheme == "file") {
    target.remove_prefix(5);
    if (target.substr(0, 2) == "//") {
      target.remove_prefix(2);
      std::size_t slash = target.find('/');
      std::string_view host = target.substr(0, slash);
      if (!host.empty() && host != "localhost") return refused("file URLs of other hosts are not served");
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    absolute_path = true;
  } else if (!scheme.empty()) {
    return refused("unsupported scheme: " + scheme);
  } else if (target.substr(0, 2) == "//") {
    return refused("this backend serves only local resources");
  }

  // An empty method counts as GET. The comparison is case-sensitive.
  if (!method.empty() && method != "GET" && method != "HEAD") return status_only(405, "Method Not Allowed");

  auto decoded = percent_decoded(target);
  if (!decoded) return status_only(400, "Bad Request");

  std::error_code ec;
  fs::path root = fs::weakly_canonical(root_dir, ec);
  if (ec) return status_only(404, "Not Found");
  // Without relative_path a leading "/" would make the join below discard the root and use the
  // path alone.
  fs::path rel = fs::path(*decoded).relative_path();
  fs::path wanted = absolute_path ? fs::path(*decoded).lexically_normal() : (root / rel).lexically_normal();
  // Decided on the resolved path, so that neither ".." nor a symbolic link
  // inside the folder leads out of it.
  fs::path real = fs::canonical(wanted, ec);
  // A path that cannot be resolved, such as a missing file, is judged by its written form: "x.css"
  // gives 404, "../x.css" gives 403.
  if (ec) return is_within(root, wanted) ? status_only(404, "Not Found") : status_only(403, "Forbidden");
  if (!is_within(root, real)) return status_only(403, "Forbidden");
  // An empty URL or "/" names the folder itself and ends here; no index page is looked up.
  if (!fs::is_regular_file(real, ec)) return status_only(404, "Not Found");

  FetchResult r;
  r.content_type = content_type_for(real);
  r.url = velmor::file_url(real.string());
  if (method == "HEAD") return r;
  std::ifstream in(real, std::ios::binary);
  if (!in) return status_only(403, "Forbidden");
  r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return status_only(500, "Internal Server Error");
  return r;
}

std::string base64(std::string_view bytes) { return velmor::base64(bytes); }

// The result points at static text, so it stays valid after path is gone.
std::string_view content_type_for(const fs::path& path) {
  // Keep the size equal to the number of entries. A larger size would add empty pairs, and a file
  // without an extension would match one and get an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  }};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace demo
