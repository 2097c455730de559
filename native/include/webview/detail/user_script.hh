// A script added to every document of a browser at document start.
//
// Pure: no GTK, GLib or X11 here; the browser's own handle of the script
// lives in the backend's subclass of user_script::impl.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace webview::detail {

class user_script {
 public:
  class impl {
   public:
    virtual ~impl() = default;
  };

  user_script(std::string code, std::unique_ptr<impl> p) : code_(std::move(code)), impl_(std::move(p)) {}

  const std::string& get_code() const { return code_; }
  impl* get_impl() { return impl_.get(); }
  const impl* get_impl() const { return impl_.get(); }

 private:
  std::string code_;
  std::unique_ptr<impl> impl_;
};

}  // namespace webview::detail
