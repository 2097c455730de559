/*
 * Builds and parses the plain texts around the clipboard: file lists in both desktop forms, the
 * JSON answers, the snapshot file's name and the change line. Both list parsers run on
 * for_each_line and differ only in which lines they drop. The functions keep no state, so the
 * result depends on the arguments alone.
 */
#include "system/clipboard.h"

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

namespace {

// Lines of a text, each without its CR LF or LF.
template <class F>
void for_each_line(std::string_view text, F f) {
  while (!text.empty()) {
    // "a\r\nb" gives "a", then "b". After a final LF the rest is empty and the loop ends, so "a\n"
    // gives one line and not an extra blank one.
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

std::string_view image_payload(std::string_view field) {
  if (!starts_with(field, "data:")) return field;
  auto comma = field.find(',');
  return comma == std::string_view::npos ? std::string_view{} : field.substr(comma + 1);
}

std::string uri_list_text(const std::vector<std::string>& uris) {
  std::string out;
  for (const auto& u : uris) {
    out += u;
    out += "\r\n";
  }
  return out;
}

std::string gnome_copied_files_text(const std::vector<std::string>& uris) {
  std::string out = "copy";
  for (const auto& u : uris) {
    out += '\n';
    out += u;
  }
  return out;
}

std::vector<std::string> uris_of_uri_list(std::string_view text) {
  std::vector<std::string> out;
  for_each_line(text, [&](std::string_view line) {
    // Some writers end the list with a NUL.
    while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
    // The line's view points into the caller's text, so a kept URI is copied into its own string.
    if (!line.empty() && line[0] != '#') out.emplace_back(line);
  });
  return out;
}

std::vector<std::string> uris_of_gnome_copied_files(std::string_view text) {
  std::vector<std::string> out;
  bool first = true;
  for_each_line(text, [&](std::string_view line) {
    while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
    // Only the very first line can be the action. A list that starts directly with a URI keeps
    // that URI, and a later line reading "copy" is taken as an entry.
    bool action = first && (line == "copy" || line == "cut");
    first = false;
    if (!action && !line.empty()) out.emplace_back(line);
  });
  return out;
}

std::string snapshot_json(const ClipSnapshot& s) {
  // The kind names just the first match: a file list that came with text is "files", and its text
  // is still written below.
  const char* kind = s.files ? "files" : s.image ? "image" : s.text ? "text" : "empty";
  JsonWriter w;
  w.object().member("kind", kind).member("changeCount", s.count).member("text", s.text).member("html", s.html);
  w.key("paths").array();
  for (const auto& p : s.paths) w.value(p);
  // This end() closes the paths array; the outer object stays open until the last line.
  w.end().member("image", s.image).key("imageSize");
  if (s.image)
    w.object().member("width", s.image_width).member("height", s.image_height).end();
  else
    w.value(nullptr);
  w.member("color", nullptr).member("concealed", false).member("sourceApp", nullptr).member("sourceURL", nullptr);
  return std::move(w.end()).take();
}

std::string unreadable_snapshot_json(std::uint32_t count) {
  JsonWriter w;
  w.object().member("kind", "empty").member("changeCount", count);
  return std::move(w.end()).take();
}

std::string count_json(std::uint32_t count) {
  JsonWriter w;
  w.object().member("changeCount", count);
  return std::move(w.end()).take();
}

// With "/tmp", 42 and 7 the name is "/tmp/velmor-clip-42-7.png"; a trailing slash in tmp_dir is
// not doubled. The count in the name is what lets a reader tell old content from new.
std::string snapshot_image_name(std::string_view tmp_dir, long pid, std::uint32_t count) {
  std::string out(tmp_dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += "velmor-clip-";
  append_int(out, pid);
  out += '-';
  append_int(out, count);
  out += ".png";
  return out;
}

std::string clipchange_line(std::uint32_t count, std::uint32_t own_count) {
  std::string out = "CLIPCHANGE ";
  append_int(out, count);
  // After our own write both counts are, say, 5 and the line is "CLIPCHANGE 5 1"; when another
  // program then copies, the count is 6 and the line is "CLIPCHANGE 6 0".
  out += count == own_count ? " 1" : " 0";
  return out;
}

}  // namespace velmor
