// FIND, STOPFIND, PDF and script dialogs: which window a call id names, the find script's
// call, the PDF replies and the dialogs' texts.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

// The window of a page call id: the part before its first colon, or the
// main window for a call id without one.
std::string_view window_of_call(std::string_view call_id);

// The find script called with the term (a JSON string literal), the match
// case flag and the forward flag.
std::string find_script(std::string_view term, bool match_case, bool forward);

// The page call's answer for a find that could not run or gave nothing.
inline constexpr std::string_view kNotFound = R"({"found":false})";

// The find script's result as the answer: its JSON, or not found for a
// missing, empty or null result.
std::string find_answer(std::string_view script_json);

// The caption of a page's script dialog: the host and port of the page's
// origin, or the application title for pages without one (file pages).
std::string dialog_caption(std::string_view page_url, std::string_view app_title);

// The text of the leave-page question: the page's, or the usual one.
std::string leave_page_message(std::string_view message);
inline constexpr std::string_view kLeavePageCaption = "Leave this page?";

std::string pdf_written(std::string_view path);
inline constexpr std::string_view kPdfFailed = R"({"ok":false,"error":"pdf failed"})";
inline constexpr std::string_view kPdfFailedToStart = R"({"ok":false,"error":"pdf failed to start"})";
inline constexpr std::string_view kPdfNoBrowser = R"({"ok":false,"error":"WebView2 runtime too old for PrintToPdf"})";

}  // namespace velmor
