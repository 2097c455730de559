// Questions put to the backend and waiting for its answer, by token: the
// letter of their kind followed by a decimal counter, the first question
// taking 1. A question is answered once; answers for tokens that are not
// pending (unknown, answered, timed out) find nothing.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmor {

template <class T>
class QuestionTable {
 public:
  explicit QuestionTable(char letter) : letter_(letter) {}

  // Stores `value` under the next token and returns the token.
  std::string add(T value) {
    std::string token = letter_ + std::to_string(++counter_);
    pending_.insert_or_assign(token, std::move(value));
    return token;
  }

  // The pending question of `token`, or null.
  T* find(std::string_view token) {
    auto it = pending_.find(token);
    return it == pending_.end() ? nullptr : &it->second;
  }

  // Removes and returns the question of `token`.
  std::optional<T> take(std::string_view token) {
    auto it = pending_.find(token);
    if (it == pending_.end()) return std::nullopt;
    std::optional<T> out(std::move(it->second));
    pending_.erase(it);
    return out;
  }

  // Removes every question for which `pred` holds and hands each to `drop`.
  template <class Pred, class Drop>
  void drop_if(Pred pred, Drop drop) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (pred(it->second)) {
        T v = std::move(it->second);
        it = pending_.erase(it);
        drop(v);
      } else {
        ++it;
      }
    }
  }

  std::size_t size() const { return pending_.size(); }

 private:
  char letter_;
  std::uint32_t counter_ = 0;
  std::map<std::string, T, std::less<>> pending_;
};

}  // namespace velmor
