/*
 * Turns captured samples into 16-bit PCM and packs that PCM into a text event line, next to the
 * JSON start replies and a peak reading. Samples gather in the caller's vector through append_s16,
 * which audio_tap_event then encodes whole; nothing is kept between calls, so the caller clears
 * the vector.
 */
#include "services/audio_tap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/base64.h"
#include "launcher/json_writer.h"

namespace velmor {

namespace {

std::int16_t from_float(float v) {
  // std::clamp lets a NaN through and lround gives no specified result for one, so it becomes
  // silence first.
  if (!(v == v)) return 0;  // NaN
  v = std::clamp(v, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::lround(v * 32767.0f));
}

// Reads a little-endian integer sample of `bytes` bytes and keeps its upper
// 16 bits.
std::int16_t upper16(const unsigned char* p, int bytes) {
  // The 24-bit sample 56 34 12 (hex, low byte first) gives 34 | 12 << 8 = 0x1234.
  return static_cast<std::int16_t>(p[bytes - 2] | p[bytes - 1] << 8);
}

}  // namespace

void append_s16(const void* data, std::size_t count, SampleFormat format, std::vector<std::int16_t>& out) {
  std::size_t at = out.size();
  // Zero-filling before the checks means a null pointer or unknown format still adds `count`
  // silent samples, keeping the timing.
  out.resize(at + count, 0);
  if (!data) return;
  bool known = format.is_float ? format.bytes == 4 : format.bytes >= 2 && format.bytes <= 4;
  if (!known) return;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < count; ++i, p += format.bytes) {
    if (format.is_float) {
      float f;
      std::memcpy(&f, p, 4);
      out[at + i] = from_float(f);
    } else {
      out[at + i] = upper16(p, format.bytes);
    }
  }
}

int tap_interval_ms(int requested) { return std::clamp(requested, 20, 500); }

std::size_t silent_frames(int rate, int interval_ms) {
  // Widened before multiplying so a large rate cannot overflow int; the count is per channel.
  return rate > 0 && interval_ms > 0 ? static_cast<std::size_t>(static_cast<long long>(rate) * interval_ms / 1000) : 0;
}

std::string audio_tap_event(const std::vector<std::int16_t>& samples, int rate, int channels, std::uint64_t tick_ms) {
  // Little-endian on the wire whatever the host's order.
  std::string pcm(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto v = static_cast<std::uint16_t>(samples[i]);
    pcm[2 * i] = static_cast<char>(v & 255);
    pcm[2 * i + 1] = static_cast<char>(v >> 8);
  }
  std::string line = "AUDIOTAP ";
  append_base64(pcm, line);
  int frames = channels > 0 ? static_cast<int>(samples.size() / static_cast<std::size_t>(channels)) : 0;
  char tail[96];
  std::snprintf(tail, sizeof tail, "\t%d\t%d\t%d\t%llu", rate, channels, frames,
                static_cast<unsigned long long>(tick_ms));
  line += tail;
  return line;
}

std::string audio_tap_started(int rate, int channels) {
  JsonWriter w;
  w.object().member("ok", true).member("sampleRate", rate).member("channels", channels);
  return std::move(w.end()).take();
}

std::string audio_tap_failed(std::string_view message) {
  JsonWriter w;
  w.object().member("ok", false).member("code", "failed").member("message", message);
  return std::move(w.end()).take();
}

double peak_level(const std::int16_t* samples, std::size_t count) {
  int peak = 0;
  // Widening to int lets -32768 become 32768; that exceeds 32767, hence the cap at 1.0 below.
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  return std::min(1.0, peak / 32767.0);
}

}  // namespace velmor
