// LOGIN: whether the application starts with the user's session.
//
// Pure; the handler is in login_glib.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"
#include "launcher/commands.h"

namespace velmor {

// LOGIN id arg
struct LoginArgs {
  std::string_view id;
  std::string_view arg;     // the operation and its fields (see split_op)
  bool answer_now = false;  // no argument: answered at once, as the line is read
  auto views() { return std::tie(id, arg); }
};

void on_login(Engine*, Command& record);

namespace login {

inline bool split(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  auto& a = out.set_args<LoginArgs>();
  if (split::word_rest(line, at, true, a.id, a.arg)) return true;
  a.id = split::rest(line, at);
  a.answer_now = true;
  out.on = RunOn::reader;
  return true;
}

}  // namespace login

inline constexpr std::array kLoginRows{
    CommandRow{"LOGIN ", RowTest::begins, RowWhen::always, Cmd::login, 45, 6, login::split, RunOn::ui, on_login},
};

}  // namespace velmor
