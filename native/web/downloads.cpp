#include "web/downloads.h"

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

namespace {

// 255 bytes make a file name on Linux file systems; the browser writes to
// the name with ".wkdownload" added until the download is complete.
constexpr std::size_t kNameMax = 240;
constexpr std::size_t kKeptExtension = 32; // longer "extensions" are cut like the rest

// Cuts `s` to at most n bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

DownloadPolicy download_policy(std::string_view mode) {
  if (mode == "deny") return DownloadPolicy::deny;
  if (mode == "ask") return DownloadPolicy::ask;
  return DownloadPolicy::automatic;
}

std::string_view file_name_of(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string safe_file_name(std::string_view suggested) {
  std::string name;
  for (char c : file_name_of(suggested)) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) name += c;
  }
  if (name.empty() || name == "." || name == "..") return "download";
  if (name.size() > kNameMax) {
    std::size_t dot = name.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtension ? name.substr(dot) : "";
    name = std::string(utf8_prefix(name, kNameMax - ext.size())) + ext;
  }
  return name;
}

std::string suggested_name(std::string_view engine_name, std::string_view declared) {
  std::size_t dots = declared.find_first_not_of('.');
  if (dots == 0 || dots == std::string_view::npos) return std::string(engine_name);
  std::string_view rest = declared.substr(dots);
  if (rest == engine_name) return std::string(declared);
  // Without its dot the name had no extension, so the engine gave it the
  // one of its type ("env.png"); with the dot kept it has one already.
  bool extension_added = rest.find('.') == std::string_view::npos && engine_name.size() > rest.size() + 1 &&
                         engine_name.substr(0, rest.size()) == rest && engine_name[rest.size()] == '.' &&
                         engine_name.find('.', rest.size() + 1) == std::string_view::npos;
  return std::string(extension_added ? declared : engine_name);
}

std::string free_name(std::string_view folder, std::string_view name,
                      const std::function<bool(const std::string&)>& exists) {
  // The partial file counts too: the engine would write through whatever
  // is there under that name.
  auto taken = [&](const std::string& path) { return exists(path) || exists(path + std::string(kPartialSuffix)); };
  std::string first = std::string(folder) + "/" + std::string(name);
  if (!taken(first)) return first;
  std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  for (int n = 2; n <= 999; ++n) {
    std::string c = std::string(folder) + "/" + std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    if (!taken(c)) return c;
  }
  return first;
}

std::string download_event(const DownloadEvent& e) {
  JsonWriter w("DOWNLOAD ");
  w.object().member("id", e.id).member("url", e.url).member("filename", e.filename).member("path", e.path);
  w.member("state", e.state);
  if (e.bytes) w.member("bytes", *e.bytes);
  if (e.total) w.member("total", *e.total > 0 ? *e.total : std::int64_t{-1});
  if (!e.error.empty()) w.member("error", e.error);
  return std::move(w.end()).take();
}

std::string download_error(int reason) { return "download interrupted (" + std::to_string(reason) + ")"; }

int interrupt_reason(int webkit_download_error) {
  switch (webkit_download_error) {
    case 400: return 26;  // cancelled by the user
    case 401: return 1;   // the destination could not be written
    case 499: return 12;  // network failure
    default: return 0;
  }
}

bool progress_due(std::int64_t now_ms, std::int64_t& last_ms) {
  if (last_ms != 0 && now_ms - last_ms < 250) return false;
  last_ms = now_ms;
  return true;
}

}  // namespace velmor
