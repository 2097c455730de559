// BADGE, PROGRESS, ATTENTION, APPICON: the application's entry in the
// taskbar and dock.
//
// Pure; the handlers are in taskbar_gtk.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// ATTENTION count
struct AttentionArgs {
  int count = 0;  // 0: until the window comes to the foreground
  auto views() { return std::tie(); }
};

// BADGE text
struct BadgeArgs {
  // A view that owns nothing; on_badge copies it into its own string before keeping it.
  std::string_view text;  // unescaped; empty clears it
  auto views() { return std::tie(text); }
};

// PROGRESS value
struct ProgressArgs {
  // Any negative value makes progress_value return nullopt, which hides the bar.
  double value = -1;  // -1 without a value
  auto views() { return std::tie(); }
};

// APPICON path
struct AppIconArgs {
  std::string_view path;  // unescaped; empty: back to the default icon
  auto views() { return std::tie(path); }
};

// Without a main window the first three return and store nothing; on_appicon still takes the icon
// and makes it the default for other windows.
void on_attention(Engine*, Command& record);
void on_badge(Engine*, Command& record);
void on_progress(Engine*, Command& record);
void on_appicon(Engine*, Command& record);

namespace taskbar {

// In "ATTENTION 3" the count starts at 10; a bare "ATTENTION" is shorter and gives 0.
inline bool split_attention(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.set_args<AttentionArgs>().count = line.size() > at ? parse_int(split::rest(line, at)) : 0;
  return true;
}

inline bool split_progress(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.set_args<ProgressArgs>().value = line.size() > at ? parse_double(split::rest(line, at)) : -1.0;
  return true;
}

// The member pointer picks the field to fill, so BADGE and APPICON share one body.
template <class A, std::string_view A::*Text>
bool unescaped_rest(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.set_args<A>().*Text = split::unesc(split::rest(line, at));
  return true;
}

// Needs the arguments split_attention has stored, as the message quotes the parsed count. A
// missing count is no fault. The literal 10 must match the offset in the ATTENTION row.
inline std::string attention_faults(std::string_view line, const Command& record) {
  if (line.size() <= 10 || split::is_int_text(split::rest(line, 10))) return {};
  return "count not a number, read as " + std::to_string(record.args<AttentionArgs>().count);
}

// Here 9 must match the PROGRESS row. std::to_string prints six decimals, so 0.5 would read
// "0.500000".
inline std::string progress_faults(std::string_view line, const Command& record) {
  if (line.size() <= 9 || split::is_number_text(split::rest(line, 9))) return {};
  return "value not a number, read as " + std::to_string(record.args<ProgressArgs>().value);
}

}  // namespace taskbar

// The number after the 41 to 44 series is the word's length plus one for the space: BADGE has five
// letters, hence 6. Renaming a command means changing it too.
inline constexpr std::array kTaskbarRows{
    CommandRow{"ATTENTION", RowTest::begins, RowWhen::always, Cmd::attention, 41, 10, taskbar::split_attention,
               RunOn::ui, on_attention, taskbar::attention_faults},
    CommandRow{"BADGE", RowTest::is_or_space, RowWhen::always, Cmd::badge, 42, 6,
               taskbar::unescaped_rest<BadgeArgs, &BadgeArgs::text>, RunOn::ui, on_badge},
    CommandRow{"PROGRESS", RowTest::begins, RowWhen::always, Cmd::progress, 43, 9, taskbar::split_progress,
               RunOn::ui, on_progress, taskbar::progress_faults},
    CommandRow{"APPICON", RowTest::is_or_space, RowWhen::always, Cmd::appicon, 44, 8,
               taskbar::unescaped_rest<AppIconArgs, &AppIconArgs::path>, RunOn::ui, on_appicon},
};

}  // namespace velmor
