#include "services/speech.h"

#include <algorithm>
#include <cmath>

#include "launcher/text.h"

namespace velmor {

SayRequest parse_say(std::string_view arg) {
  std::vector<std::string_view> f;
  split_fields(arg, f);
  SayRequest r;
  r.text = unescaped(field(f, 0));
  r.voice = unescaped(field(f, 1));
  r.rate = parse_double(field(f, 2));
  return r;
}

std::optional<int> rate_step(double rate) {
  if (!(rate > 0)) return std::nullopt;
  double step = std::trunc(20 * (rate - 0.5));
  return static_cast<int>(std::clamp(step, -1e6, 1e6));
}

int dispatcher_rate(int step) { return std::clamp(step * 10, -100, 100); }

std::string voices_reply(const std::vector<VoiceEntry>& voices) {
  std::string out = R"({"ok":true,"voices":[)";
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (i) out += ',';
    out += R"({"id":)";
    append_json_quoted(voices[i].id, out);
    out += R"(,"name":)";
    append_json_quoted(voices[i].name, out);
    out += R"(,"lang":)";
    append_json_quoted(voices[i].lang, out);
    out += R"(,"quality":"default"})";
  }
  out += "]}";
  return out;
}

}  // namespace velmor
