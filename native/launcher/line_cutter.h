// Cuts a byte stream into lines at line feeds. Lines of any length; a line
// split across reads is kept until its line feed arrives. Complete lines
// inside one read are handed out in place in the read buffer, so the common
// case copies nothing. The bytes handed out are writable (the command table
// undoes escapes in place) and valid only during the callback; the buffer
// fed must stay as it is until feed returns.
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
  //
  // A callback may feed more bytes itself (a command handler that runs a
  // nested main loop, in which the socket is read again): the lines left in
  // the interrupted feed come first, and the line that callback holds stays
  // where it is.
  template <class F>
  void feed(char* data, std::size_t n, F&& on_line) {
    finish(on_line);
    cur_ = data;
    end_ = data + n;
    finish(on_line);
  }

  // Bytes of an unfinished line (what a closing peer left behind).
  std::string_view pending() const { return pending_; }
  // What the pending buffer holds on to between lines.
  std::size_t capacity() const { return pending_.capacity(); }

  // Capacity kept for the next split line; one very long line must not pin
  // its buffer for the life of the process.
  static constexpr std::size_t kKeep = 64 * 1024;

 private:
  // Hands out the complete lines in [cur_, end_) and keeps the rest.
  template <class F>
  void finish(F& on_line) {
    while (cur_ < end_) {
      char* p = cur_;
      char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end_ - p)));
      if (!lf) {
        pending_.append(p, static_cast<std::size_t>(end_ - p));
        cur_ = end_;
        return;
      }
      cur_ = lf + 1;  // before the callback, which may feed on from here
      if (pending_.empty()) {
        on_line(p, static_cast<std::size_t>(lf - p));
        continue;
      }
      // A line split across reads: it leaves the pending buffer while it is
      // out, which keeps its capacity for the next one unless it was long.
      pending_.append(p, static_cast<std::size_t>(lf - p));
      std::string whole;
      whole.swap(pending_);
      on_line(whole.data(), whole.size());
      if (pending_.empty() && whole.capacity() <= kKeep) {
        whole.clear();
        pending_.swap(whole);
      }
    }
  }

  std::string pending_;
  char* cur_ = nullptr;  // what the current feed has not handed out yet
  char* end_ = nullptr;
};

}  // namespace velmor
