// VOICES, SAY and SAYSTOP: the request parsing, the rate scale and the
// voice list. The speaking itself is in speech_speechd.cpp.
//
// Pure: no GTK, GLib or speech-dispatcher here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct SayRequest {
  std::string text;   // unescaped
  std::string voice;  // unescaped; empty: keep the current voice
  double rate = 0;    // 0..1, 0.5 normal; 0 or less: keep the current rate
};
SayRequest parse_say(std::string_view arg);

// The rate step of a positive rate, -10..10 around the normal speed:
// 20 * (rate - 0.5) truncated toward zero (above 1 it keeps growing).
// nullopt for a rate of 0 or less (keep the current one).
std::optional<int> rate_step(double rate);

// The same step on speech-dispatcher's scale (-100..100).
int dispatcher_rate(int step);

struct VoiceEntry {
  std::string id, name, lang;
};
// {"ok":true,"voices":[{"id":..,"name":..,"lang":..,"quality":"default"},...]}
std::string voices_reply(const std::vector<VoiceEntry>& voices);

}  // namespace velmor
