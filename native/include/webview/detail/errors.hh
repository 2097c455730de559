// Error codes, error results and the engine's exception types.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace webview {

namespace detail {

enum class error_code : std::int32_t {
  ok = 0,
  duplicate = 1,
  unspecified = -1,
  invalid_argument = -2,
  invalid_state = -3,
  canceled = -4,
  missing_dependency = -5,
};

class error_info {
 public:
  error_info() = default;
  explicit error_info(error_code code, std::string message = {}) : code_(code), message_(std::move(message)) {}

  error_code code() const { return code_; }
  const std::string& message() const { return message_; }
  bool ok() const { return code_ == error_code::ok; }

 private:
  error_code code_ = error_code::ok;
  std::string message_;
};

// Reading the value of an error, or the error of a value.
class bad_access : public std::exception {};

}  // namespace detail

class exception : public std::exception {
 public:
  exception(detail::error_code code, std::string message, std::exception_ptr cause = nullptr)
      : error_(code, std::move(message)), cause_(std::move(cause)) {}
  exception(detail::error_info error, std::exception_ptr cause = nullptr)  // NOLINT
      : error_(std::move(error)), cause_(std::move(cause)) {}

  const char* what() const noexcept override { return error_.message().c_str(); }
  const detail::error_info& error() const { return error_; }
  detail::error_code code() const { return error_.code(); }
  const std::string& message() const { return error_.message(); }
  std::exception_ptr cause() const { return cause_; }

 private:
  detail::error_info error_;
  std::exception_ptr cause_;
};

namespace detail {

// A value or an error.
template <class T>
class basic_result {
 public:
  basic_result(T value) : value_(std::move(value)) {}  // NOLINT
  basic_result(error_info error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  bool has_error() const { return !ok(); }
  const T& value() const {
    if (!value_) throw bad_access{};
    return *value_;
  }
  const error_info& error() const {
    if (value_) throw bad_access{};
    return error_;
  }
  // Throws the error as a webview::exception.
  void ensure_ok() const {
    if (!value_) throw exception(error_);
  }

 private:
  std::optional<T> value_;
  error_info error_;
};

// Success (no value) or an error.
class noresult {
 public:
  noresult() = default;
  noresult(error_info error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return error_.ok(); }
  bool has_error() const { return !ok(); }
  const error_info& error() const {
    if (ok()) throw bad_access{};
    return error_;
  }
  void ensure_ok() const {
    if (!ok()) throw exception(error_);
  }

 private:
  error_info error_;
};

template <class T>
using result = basic_result<T>;

}  // namespace detail
}  // namespace webview
