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

// Whether a streamed file's reads may be done at once where the engine asks
// for them. WebKit reads a response 8 KiB at a time and hands each piece to
// the web process without waiting for the page to take it, so reads that
// answer at once can run ahead of the page and pile up in the launcher.
// Reads answered by a worker thread are slow enough never to; so the
// streams read at once while the launcher's resident size stays within
// `high` of where it was when streaming began, go through the worker from
// there, and read at once again below `low`. One pace for all streams.
class StreamPace {
 public:
  static constexpr long kHighKb = 16 * 1024, kLowKb = 12 * 1024;
  // The pieces between two looks at the resident size (1 MiB of 8 KiB).
  static constexpr unsigned kPiecesPerLook = 128;

  explicit StreamPace(long high_kb = kHighKb, long low_kb = kLowKb) : high_(high_kb), low_(low_kb) {}

  // A stream begins and ends; the first to begin notes the resident size.
  void begin(long resident_kb);
  void end();
  // A piece is to be read: true when the resident size is due a look.
  bool due();
  // The resident size looked at.
  void looked(long resident_kb);
  bool at_once() const { return at_once_; }

 private:
  long high_, low_;
  long base_ = 0;
  int streams_ = 0;
  unsigned pieces_ = 0;
  bool at_once_ = true;
};

}  // namespace velmor
