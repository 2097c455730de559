// The DLG command's request and answers, and the rules shared by every
// dialog the launcher shows itself: captions, messages, file-type filters.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

enum class DialogKind { alert, confirm, prompt, save, dir, open_multi, open };

// "alert", "confirm", "prompt", "save", "dir", "openmulti"; any other text
// opens a single file.
DialogKind dialog_kind(std::string_view name);

// The dialog's message: `message`, or the application title when empty.
std::string_view message_or_title(std::string_view message, std::string_view title);

// A file-type list ("md,txt") as the dialog's filter: the extensions in
// order (empty pieces dropped, nothing trimmed), the filter's name
// ("*.md;*.txt") and one case-insensitive glob per extension ("*.[mM][dD]").
struct FileTypes {
  std::vector<std::string> extensions;
  std::string name;
  std::vector<std::string> globs;
  bool empty() const { return extensions.empty(); }
};
FileTypes parse_file_types(std::string_view list);

// A saved file's name gets the default extension when the user typed none
// (no dot in the last path element, or only a leading one).
std::string with_default_extension(std::string path, std::string_view extension);

// Dialog texts are cut to this many bytes before they are laid out:
// megabytes of text would hold the UI thread for many seconds.
inline constexpr std::size_t kDialogTextMaxBytes = 64 * 1024;
// `text` as a dialog shows it: invalid UTF-8 replaced by U+FFFD, and cut to
// at most kDialogTextMaxBytes (never inside a character) with an ellipsis
// ("…") after the cut.
std::string dialog_text(std::string_view text);

// The prompt hands back at most this many UTF-16 units.
inline constexpr std::size_t kPromptMaxUnits = 2047;
// `text` cut to at most `max_units` UTF-16 units, never inside a character.
std::string truncate_utf16_units(std::string_view text, std::size_t max_units);

// Answers, as compact JSON.
std::string answer_bool(bool value);
std::string answer_text(const std::optional<std::string>& text);  // quoted, or null
std::string answer_paths(const std::optional<std::vector<std::string>>& paths);  // array, or null

}  // namespace velmor
