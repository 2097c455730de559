// NOTIFY: desktop notifications, with their actions.
//
// Pure; the handler is in notify_dbus.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// NOTIFY id\ttitle\tbody\tsubtitle\tsound\tactions
struct NotifyArgs {
  std::string_view id;
  std::string_view title;
  std::string_view body;
  std::string_view subtitle;
  bool sound = false;        // field 4 is "1"
  std::string_view actions;  // unescaped: a JSON array of {"id","title"}
  auto views() { return std::tie(id, title, body, subtitle, actions); }
};

void on_notify(Engine*, Command& record);

namespace notify {

inline bool split(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  auto& f = out.fields;
  split_fields(split::rest(line, at), f);
  auto& a = out.set_args<NotifyArgs>();
  a.id = field(f, 0);
  a.title = field(f, 1);
  a.body = field(f, 2);
  a.subtitle = field(f, 3);
  a.sound = field(f, 4) == "1";
  a.actions = split::unesc(field(f, 5));
  f.clear();
  return true;
}

inline std::string faults(std::string_view line, const Command&) { return split::fields_beyond(split::rest(line, 7), 6); }

}  // namespace notify

inline constexpr std::array kNotifyRows{
    CommandRow{"NOTIFY ", RowTest::begins, RowWhen::always, Cmd::notify, 28, 7, notify::split, RunOn::ui, on_notify,
               notify::faults},
};

}  // namespace velmor
