#include "windows/origin.h"

#include "launcher/text.h"

namespace velmor {

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string url_origin(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return "null";
  std::string scheme(url.substr(0, sep));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme == "file") return "file://";
  std::string_view host = url.substr(sep + 3);
  // Cutting at the path first keeps a later @ or colon from being taken for credentials or a port.
  host = host.substr(0, host.find_first_of("/?#"));
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::size_t colon = host.rfind(':');
  // A colon inside an IPv6 literal has a ] after it and starts no port: "[::1]" stays whole, while
  // "[::1]:80" under http becomes "[::1]".
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    if (port == "0" || (port == "80" && scheme == "http") || (port == "443" && scheme == "https")) {
      host = host.substr(0, colon);
    }
  }
  std::string out = std::move(scheme);
  out += "://";
  out += host;
  return out;
}

std::string file_url(std::string_view path) {
  static constexpr std::string_view kKept = "/:-._~!$&'()*+,;=@";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:///";
  out.reserve(out.size() + path.size());
  bool first = true;
  for (char ch : path) {
    char c = ch == '\\' ? '/' : ch;
    bool drop = first && c == '/';
    first = false;
    if (drop) continue;
    auto b = static_cast<unsigned char>(c);
    if (is_ascii_alnum(b) || kKept.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::string page_url(std::string_view page) {
  if (starts_with(page, "http://") || starts_with(page, "https://")) return std::string(page);
  return file_url(page);
}

}  // namespace velmor
