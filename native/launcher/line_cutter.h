// Cuts a byte stream into lines at line feeds. Lines of any length; a line
// split across reads is kept until its line feed arrives. Complete lines
// inside one read are handed out as views into the read buffer, so the
// common case copies nothing.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace velmor {

class LineCutter {
 public:
  // Calls on_line(std::string_view) for every complete line in the bytes
  // seen so far, without its line feed (a carriage return before it stays).
  template <class F>
  void feed(const char* data, std::size_t n, F&& on_line) {
    const char* p = data;
    const char* end = data + n;
    if (!pending_.empty()) {
      const void* lf = std::memchr(p, '\n', end - p);
      if (!lf) {
        pending_.append(p, end - p);
        return;
      }
      const char* e = static_cast<const char*>(lf);
      pending_.append(p, e - p);
      on_line(std::string_view(pending_));
      pending_.clear();
      p = e + 1;
    }
    while (p < end) {
      const void* lf = std::memchr(p, '\n', end - p);
      if (!lf) {
        pending_.assign(p, end - p);
        return;
      }
      const char* e = static_cast<const char*>(lf);
      on_line(std::string_view(p, e - p));
      p = e + 1;
    }
  }

  // Bytes of an unfinished line (what a closing peer left behind).
  std::string_view pending() const { return pending_; }

 private:
  std::string pending_;
};

}  // namespace velmor
