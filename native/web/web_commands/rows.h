// The commands about a window's web content: COOKIES, FIND and STOPFIND,
// PRINT and PDF with their @ forms, RELOAD, and the answers to the
// launcher's navigation and popup questions (NAVR, POPUPR).
//
// Pure; the handlers are in cookies_webkit.cpp, page_services_webkit.cpp,
// navigation_webkit.cpp and popups_webkit.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"
#include "launcher/dispatcher.h"
#include "launcher/settings.h"

namespace velmor {

// COOKIES id op\t...: the request is read by parse_cookie_request.
using CookiesArgs = split::IdRequest;
void on_cookies(Engine*, Command& record);

// PDF id path / PDF@window id path; the window is the record's target.
struct PdfArgs {
  std::string_view id;
  std::string_view path;  // wire-escaped
  auto views() { return std::tie(id, path); }
};
void on_pdf(Engine*, Command& record);

// PRINT / PRINT@window: the record's target only; RELOAD: nothing.
void on_print(Engine*, Command& record);
void on_reload(Engine*, Command& record);

// NAVR token answer / POPUPR token answer: the answer to the question the
// token names.
void on_navr(Engine*, Command& record);
void on_popupr(Engine*, Command& record);
struct QuestionAnswerArgs {
  std::string_view token;
  std::string_view answer;
  auto views() { return std::tie(token, answer); }
};

// FIND id text[\tforward[\tmatchcase]]
struct FindArgs {
  std::string_view id;  // the page call's, which the answer settles
  std::string_view text;
  bool forward = true;      // unless the field is "0"
  bool match_case = false;  // only when the field is "1"
  auto views() { return std::tie(id, text); }
};
void on_find(Engine*, Command& record);

// STOPFIND id
using StopFindArgs = split::IdOnly;
void on_stopfind(Engine*, Command& record);

namespace web_commands {

inline bool split_pdf_main(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.target = "main";
  auto& a = out.set_args<PdfArgs>();
  return split::word_rest(line, at, true, a.id, a.path);
}

// PDF@window id path: both spaces required.
inline bool split_pdf_at(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view args;
  if (!split::target_at(line, at, out.target, args)) return false;
  auto& a = out.set_args<PdfArgs>();
  return split::word_rest(args, 0, true, a.id, a.path);
}

inline bool split_print_main(CommandParser&, std::string_view, Command& out, std::size_t) {
  out.target = "main";
  return true;
}
inline bool split_print_at(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.target = split::rest(line, at);
  return true;
}

inline bool split_find(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  auto& a = out.set_args<FindArgs>();
  auto& f = out.fields;
  if (!split::id_then_fields(line, at, a.id, f)) return false;
  a.text = field(f, 0);
  a.forward = field(f, 1) != "0";
  a.match_case = field(f, 2) == "1";
  f.clear();
  return true;
}

inline std::string find_faults(std::string_view line, const Command&) {
  std::string_view r = split::rest(line, 5);
  return split::fields_beyond(r.substr(split::find_space(r) + 1), 3);
}

// A NAVR or POPUPR whose question is not open (after its deadline, or an
// unknown token) does nothing; the debug log says so.
inline void note_closed_question(bool open, const Command& record) {
  if (open) return;
  debug_command(std::string(record.kind == Cmd::navr ? "NAVR" : "POPUPR") +
                    " for no open question (after its deadline, or an unknown token)",
                current_command());
}

constexpr CommandRow answer_row(std::string_view word, Cmd kind, std::uint8_t row, Handler handler) {
  return {word,
          RowTest::begins,
          RowWhen::always,
          kind,
          row,
          static_cast<std::uint8_t>(word.size()),
          &split::word_and_rest<QuestionAnswerArgs, &QuestionAnswerArgs::token, &QuestionAnswerArgs::answer>,
          RunOn::ui,
          handler};
}

}  // namespace web_commands

inline constexpr std::array kWebCommandRows{
    split::id_request_row("COOKIES ", Cmd::cookies, 40, on_cookies),
    CommandRow{"PDF ", RowTest::begins, RowWhen::always, Cmd::pdf, 49, 4, web_commands::split_pdf_main, RunOn::ui,
               on_pdf},
    CommandRow{"PDF@", RowTest::begins, RowWhen::always, Cmd::pdf, 50, 4, web_commands::split_pdf_at, RunOn::ui,
               on_pdf},
    CommandRow{"PRINT", RowTest::is, RowWhen::always, Cmd::print, 62, 5, web_commands::split_print_main, RunOn::ui,
               on_print},
    CommandRow{"PRINT@", RowTest::begins, RowWhen::always, Cmd::print, 63, 6, web_commands::split_print_at,
               RunOn::ui, on_print},
    CommandRow{"RELOAD", RowTest::is, RowWhen::always, Cmd::reload, 64, 6, split::nothing, RunOn::ui, on_reload},
    web_commands::answer_row("NAVR ", Cmd::navr, 65, on_navr),
    web_commands::answer_row("POPUPR ", Cmd::popupr, 66, on_popupr),
    CommandRow{"FIND ", RowTest::begins, RowWhen::always, Cmd::find, 67, 5, web_commands::split_find, RunOn::ui,
               on_find, web_commands::find_faults},
    CommandRow{"STOPFIND ", RowTest::begins, RowWhen::always, Cmd::stopfind, 68, 9,
               split::rest_only<StopFindArgs, &StopFindArgs::id>, RunOn::ui, on_stopfind},
};

}  // namespace velmor
