/*
 * Turns bytes into padded base64 and back, three bytes to four characters. Encoding appends to the
 * caller's string, keeping what it already holds. Decoding gives the whole result or nullopt,
 * never a partial one.
 */
#include "launcher/base64.h"

namespace velmor {

namespace {
constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for a character outside the alphabet, "=" included, so the decoder tests for padding first.
int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

void append_base64(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  // Through unsigned char, since a negative char would sign-extend and spoil the table index.
  auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    char quad[4] = {kTable[v >> 18], kTable[(v >> 12) & 63], kTable[(v >> 6) & 63], kTable[v & 63]};
    out.append(quad, 4);
  }
  if (std::size_t left = bytes.size() - i; left > 0) {
    // One byte left, 0xFF: v is 0xFF0000, giving indexes 63 and 48, so "/w==".
    unsigned v = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
    char quad[4] = {kTable[v >> 18], kTable[(v >> 12) & 63], left == 2 ? kTable[(v >> 6) & 63] : '=', '='};
    out.append(quad, 4);
  }
}

std::string base64(std::string_view bytes) {
  std::string out;
  append_base64(bytes, out);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      bool last = i + 4 == text.size();
      // Padding counts only in the last group, and in its third place only before another "=".
      if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        v[k] = 0;
        ++pad;
      } else if ((v[k] = value_of(c)) < 0 || pad) {
        return std::nullopt;
      }
    }
    unsigned n = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    // "TQ==" gives n = 0x4D0000 and pad 2, so just "M" is written.
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 255));
    if (pad < 1) out.push_back(static_cast<char>(n & 255));
  }
  return out;
}

}  // namespace velmor
