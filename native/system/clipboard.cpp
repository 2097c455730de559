#include "system/clipboard.h"

#include "launcher/text.h"

namespace velmor {

namespace {

// Lines of a text, each without its CR LF or LF.
template <class F>
void for_each_line(std::string_view text, F f) {
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

void append_optional(std::string& out, const std::optional<std::string>& v) {
  if (v)
    append_json_quoted(*v, out);
  else
    out += "null";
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
    if (!line.empty() && line[0] != '#') out.emplace_back(line);
  });
  return out;
}

std::vector<std::string> uris_of_gnome_copied_files(std::string_view text) {
  std::vector<std::string> out;
  bool first = true;
  for_each_line(text, [&](std::string_view line) {
    while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
    bool action = first && (line == "copy" || line == "cut");
    first = false;
    if (!action && !line.empty()) out.emplace_back(line);
  });
  return out;
}

std::string snapshot_json(const ClipSnapshot& s) {
  const char* kind = s.files ? "files" : s.image ? "image" : s.text ? "text" : "empty";
  std::string out = "{\"kind\":\"";
  out += kind;
  out += "\",\"changeCount\":";
  append_int(out, s.count);
  out += ",\"text\":";
  append_optional(out, s.text);
  out += ",\"html\":";
  append_optional(out, s.html);
  out += ",\"paths\":[";
  for (std::size_t i = 0; i < s.paths.size(); ++i) {
    if (i) out += ',';
    append_json_quoted(s.paths[i], out);
  }
  out += "],\"image\":";
  append_optional(out, s.image);
  out += ",\"imageSize\":";
  if (s.image) {
    out += "{\"width\":";
    append_int(out, s.image_width);
    out += ",\"height\":";
    append_int(out, s.image_height);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"color\":null,\"concealed\":false,\"sourceApp\":null,\"sourceURL\":null}";
  return out;
}

std::string unreadable_snapshot_json(std::uint32_t count) {
  std::string out = "{\"kind\":\"empty\",\"changeCount\":";
  append_int(out, count);
  out += '}';
  return out;
}

std::string count_json(std::uint32_t count) {
  std::string out = "{\"changeCount\":";
  append_int(out, count);
  out += '}';
  return out;
}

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
  out += count == own_count ? " 1" : " 0";
  return out;
}

}  // namespace velmor
