// Cuts a byte stream into lines at line feeds. Lines of any length; a line
// split across reads is kept until its line feed arrives. Complete lines
// inside one read are handed out in place in the read buffer, so the common
// case copies nothing. The bytes handed out are writable (the command table
// undoes escapes in place) and valid only during the callback.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace velmor {

class LineCutter {
 public:
  // Calls on_line(char* line, std::size_t length) for every complete line in
  // the bytes seen so far, without its line feed (a carriage return before
  // it stays).
  template <class F>
  void feed(char* data, std::size_t n, F&& on_line) {
    char* p = data;
    char* end = data + n;
    if (!pending_.empty()) {
      const void* lf = std::memchr(p, '\n', end - p);
      if (!lf) {
        pending_.append(p, end - p);
        return;
      }
      char* e = static_cast<char*>(const_cast<void*>(lf));
      pending_.append(p, e - p);
      on_line(pending_.data(), pending_.size());
      release_pending();
      p = e + 1;
    }
    while (p < end) {
      const void* lf = std::memchr(p, '\n', end - p);
      if (!lf) {
        pending_.assign(p, end - p);
        return;
      }
      char* e = static_cast<char*>(const_cast<void*>(lf));
      on_line(p, static_cast<std::size_t>(e - p));
      p = e + 1;
    }
  }

  // Bytes of an unfinished line (what a closing peer left behind).
  std::string_view pending() const { return pending_; }
  // What the pending buffer holds on to between lines.
  std::size_t capacity() const { return pending_.capacity(); }

  // Capacity kept for the next split line; one very long line must not pin
  // its buffer for the life of the process.
  static constexpr std::size_t kKeep = 64 * 1024;

 private:
  void release_pending() {
    if (pending_.capacity() > kKeep) std::string().swap(pending_);
    else pending_.clear();
  }

  std::string pending_;
};

}  // namespace velmor
