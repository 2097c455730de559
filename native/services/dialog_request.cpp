/*
 * Turns the fields of a dialog request into what a dialog needs, and a dialog's result into JSON,
 * working on text alone. The kind's name picks the dialog, a file-type list becomes filter globs,
 * and texts to show are made valid UTF-8 and bounded in size. On the way back a chosen path may
 * gain an extension, entered text is cut by UTF-16 units, and the answer functions write the
 * result. Nothing is kept between calls.
 */
#include "services/dialog_request.h"

#include <cctype>

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

DialogKind dialog_kind(std::string_view name) {
  struct Row {
    std::string_view name;
    DialogKind kind;
  };
  static constexpr Row kRows[] = {
      {"alert", DialogKind::alert}, {"confirm", DialogKind::confirm},   {"prompt", DialogKind::prompt},
      {"save", DialogKind::save},   {"dir", DialogKind::dir},           {"openmulti", DialogKind::open_multi},
  };
  for (const Row& r : kRows) {
    if (r.name == name) return r.kind;
  }
  return DialogKind::open;
}

std::string_view message_or_title(std::string_view message, std::string_view title) {
  return message.empty() ? title : message;
}

namespace {

// "md" → "*.[mM][dD]": GTK's globs are case-sensitive, file names on the
// desktop are not written in one case.
std::string case_insensitive_glob(std::string_view ext) {
  std::string g = "*.";
  for (char c : ext) {
    auto u = static_cast<unsigned char>(c);
    // Bytes of a longer UTF-8 character must stay side by side, since brackets around one would
    // split it; so "é" in an extension matches only in the case it was written in.
    if (std::isalpha(u) && u < 128) {
      g += '[';
      g += static_cast<char>(std::tolower(u));
      g += static_cast<char>(std::toupper(u));
      g += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
      // Taken literally, as the extension names it.
      g += '[';
      g += c;
      g += ']';
    } else {
      g += c;
    }
  }
  return g;
}

}  // namespace

FileTypes parse_file_types(std::string_view list) {
  FileTypes t;
  std::size_t start = 0;
  // The bound includes size(), where substr still gives an empty piece. With "md,,txt" the pieces
  // start at 0, 3 and 4, the second is dropped, and start ends at 8, past the size of 7.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view piece = list.substr(start, comma - start);
    if (!piece.empty()) {
      if (!t.name.empty()) t.name += ';';
      t.name += "*.";
      t.name += piece;
      t.extensions.emplace_back(piece);
      t.globs.push_back(case_insensitive_glob(piece));
    }
    start = comma + 1;
  }
  return t;
}

std::string with_default_extension(std::string path, std::string_view extension) {
  if (extension.empty()) return path;
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  // A dot in a folder's name lies before base and does not count: in "/a.b/notes" the dot is at 2
  // and base is 5, so the extension is added.
  if (dot != std::string::npos && dot > base) return path;
  if (base == path.size()) return path;  // no file name at all
  path += '.';
  path += extension;
  return path;
}

std::string dialog_text(std::string_view text) {
  static constexpr std::string_view kEllipsis = "\xe2\x80\xa6";
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  bool cut = text.size() > kDialogTextMaxBytes;
  if (cut) {
    // Cut before a character's first byte, so no character is split in two
    // (a split one would show as U+FFFD).
    std::size_t at = kDialogTextMaxBytes;
    // Three steps back reach the first byte of a four-byte character, the longest in UTF-8; a
    // longer run of continuation bytes is invalid and is left to utf8_replace_invalid.
    for (int back = 0; back < 3 && at > 0 && continuation(text[at]); ++back) --at;
    text = text.substr(0, at);
  }
  std::string out = utf8_replace_invalid(text);
  // Replacements are longer than the bytes they replace: cut again, at a
  // character boundary of the now valid text.
  if (out.size() > kDialogTextMaxBytes) {
    std::size_t at = kDialogTextMaxBytes;
    while (at > 0 && continuation(out[at])) --at;
    out.resize(at);
    cut = true;
  }
  if (cut) out += kEllipsis;
  return out;
}

std::string truncate_utf16_units(std::string_view text, std::size_t max_units) {
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::size_t need = len == 4 ? 2 : 1;
    // A four-byte character takes two units, a surrogate pair: with max_units 2, "a" and an emoji
    // would need 1 + 2 = 3, so "a" alone comes back.
    if (units + need > max_units || i + len > text.size()) break;
    units += need;
    i += len;
  }
  return std::string(text.substr(0, i));
}

std::string answer_bool(bool value) { return value ? "true" : "false"; }

std::string answer_text(const std::optional<std::string>& text) {
  JsonWriter w;
  return std::move(w.value(text)).take();
}

std::string answer_paths(const std::optional<std::vector<std::string>>& paths) {
  JsonWriter w;
  if (!paths) return std::move(w.value(nullptr)).take();
  w.array();
  for (const auto& p : *paths) w.value(p);
  return std::move(w.end()).take();
}

}  // namespace velmor
