/*
 * Builds the strings the portal protocol expects, keeping no state; request_path() takes the
 * caller's part of the path from sender_element().
 */
#include "system/portal.h"

#include <charconv>

namespace velmor::portal {

std::string token(std::uint64_t n) { return "velmor_" + std::to_string(n); }

std::string sender_element(std::string_view unique_name) {
  if (!unique_name.empty() && unique_name.front() == ':') unique_name.remove_prefix(1);
  std::string out(unique_name);
  for (char& c : out)
    if (c == '.') c = '_';
  return out;
}

std::string request_path(std::string_view unique_name, std::string_view token) {
  std::string p = "/org/freedesktop/portal/desktop/request/";
  p.append(sender_element(unique_name)).append("/").append(token);
  return p;
}

std::string x11_parent_window(unsigned long xid) {
  if (xid == 0) return {};
  // Two hex digits per byte is the longest an id can get, so to_chars always fits. It writes no
  // terminator, hence the range constructor below.
  char hex[2 * sizeof xid];
  auto end = std::to_chars(hex, hex + sizeof hex, xid, 16).ptr;
  return "x11:" + std::string(hex, end);
}

}  // namespace velmor::portal
