// The system audio tap's pure parts: turning captured samples into signed
// 16-bit PCM, the event line that carries them, the start replies, and a
// level reading for meters.
//
// Pure: no GTK, GLib or PulseAudio here. The capture itself is in
// audio_tap_pulse.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// How the captured samples are laid out.
struct SampleFormat {
  int bytes = 4;         // per sample
  bool is_float = true;  // IEEE float, else signed little-endian integer
};

// Appends `count` samples read from `data` as signed 16-bit: floats of 4
// bytes clamped to -1..1 and scaled by 32767 (nearest), other float sizes
// 0; integers of 2 bytes as they are, 3 and 4 bytes their upper 16 bits,
// other sizes 0. `data` null: `count` zero samples (silence).
void append_s16(const void* data, std::size_t count, SampleFormat format, std::vector<std::int16_t>& out);

// The interval between event lines, clamped to 20..500 ms.
int tap_interval_ms(int requested);

// One interval of silence: rate * interval / 1000 frames.
std::size_t silent_frames(int rate, int interval_ms);

// "AUDIOTAP <base64 PCM>\t<rate>\t<channels>\t<frames>\t<tick>".
std::string audio_tap_event(const std::vector<std::int16_t>& samples, int rate, int channels, std::uint64_t tick_ms);

std::string audio_tap_started(int rate, int channels);
std::string audio_tap_failed(std::string_view message);

// The peak of the samples' magnitudes, 0..1.
double peak_level(const std::int16_t* samples, std::size_t count);

}  // namespace velmor
