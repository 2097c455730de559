// Network-share files: file URLs that name a host (file://server/share/path)
// are read through GIO's smb:// location and served with byte ranges.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor {

// The scheme the browser is pointed at for share URLs (its loads of
// file://server/... are turned into it): share-scheme://server/share/path.
inline constexpr std::string_view kShareScheme = "velmor-share";

// The share scheme's URL of a share URL, and back: a URL of the share
// scheme shown as the file URL it stands for (other URLs as they are).
std::string share_scheme_url(std::string_view share_url);
std::string shown_url(std::string_view url);

// True for a file URL with a host: at least eight characters, "file://",
// and no slash as the eighth character.
bool is_share_url(std::string_view url);

// A percent sign followed by at least two more characters becomes the byte
// their hexadecimal value gives; one with fewer after it stays.
std::string percent_decoded(std::string_view s);

// The GIO location of a share URL's file: smb://server/share/path, the path
// decoded and encoded again for a URI. `root` non-empty (tests): a folder
// that stands in for the network, as file://root/server/share/path.
// Nothing when a segment is ".." or holds a slash or backslash once
// decoded: the file could lie outside the share.
std::optional<std::string> share_location(std::string_view share_url, std::string_view root = {});

struct ByteRange {
  bool partial = false;  // false: the whole file, 200
  std::int64_t first = 0, last = 0;
  std::int64_t length() const { return last - first + 1; }
};

// Ranges that end before the end of the file are read into memory; larger
// ones than this are served shorter (a 206 may carry less than was asked).
inline constexpr std::int64_t kMaxMemoryRange = std::int64_t(16) << 20;

// The range served for a Range header (none: nullopt) on a file of `size`
// bytes: "bytes=first-last", "bytes=first-"; anything unparsable or
// unsatisfiable serves the whole file.
ByteRange decide_range(std::optional<std::string_view> header, std::int64_t size);

// The response's status, reason and headers, in order.
struct ShareResponse {
  int status = 200;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
};
ShareResponse share_response(const ByteRange& r, std::int64_t size);

}  // namespace velmor
