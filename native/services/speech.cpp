/*
 * Parses SAY's tab-separated fields, turns the rate into a step and that into speech-dispatcher's
 * scale, and writes the voice list as JSON.
 */
#include "services/speech.h"

#include <algorithm>
#include <cmath>

#include "launcher/json_writer.h"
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
  // Negated so that NaN gives nullopt too.
  if (!(rate > 0)) return std::nullopt;
  double step = std::trunc(20 * (rate - 0.5));
  // A rate of 0.75 gives 5; the clamp keeps huge rates castable to int and dispatcher_rate's
  // product from overflowing.
  return static_cast<int>(std::clamp(step, -1e6, 1e6));
}

int dispatcher_rate(int step) { return std::clamp(step * 10, -100, 100); }

std::string voices_reply(const std::vector<VoiceEntry>& voices) {
  JsonWriter w;
  w.object().member("ok", true).key("voices").array();
  for (const auto& v : voices)
    w.object().member("id", v.id).member("name", v.name).member("lang", v.lang).member("quality", "default").end();
  return std::move(w.end().end()).take();
}

}  // namespace velmor
