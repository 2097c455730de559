// Feeds arbitrary bytes, cut into reads at arbitrary points, through the
// line cutter and the command table. Checks that no byte is lost or
// invented and that no line carries a line feed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/commands.h"
#include "launcher/line_cutter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the read size, as a socket would deliver it.
  std::size_t chunk = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t n = size - 1;
  std::string input(bytes, n);  // the cutter hands out writable bytes

  velmor::LineCutter cutter;
  velmor::CommandParser parser;
  velmor::Command cmd;
  std::string rebuilt;
  for (std::size_t off = 0; off < n; off += chunk) {
    std::size_t len = std::min(chunk, n - off);
    std::string chunk_copy(input, off, len);
    cutter.feed(chunk_copy.data(), len, [&](char* line, std::size_t ln) {
      std::string_view v(line, ln);
      if (v.find('\n') != std::string_view::npos) std::abort();
      rebuilt.append(v);
      rebuilt.push_back('\n');
      // In place, then owned: the views must survive the source changing.
      if (parser.parse_in_place(line, ln, cmd) != velmor::Cmd::none) {
        cmd.own();
        std::memset(line, 'Z', ln);
        for (auto f : cmd.fields) (void)std::string(f);
        (void)std::string(cmd.text), (void)std::string(cmd.id), (void)std::string(cmd.target);
      }
    });
  }
  rebuilt.append(cutter.pending());
  if (rebuilt != std::string_view(bytes, n)) std::abort();
  return 0;
}
