#include "modes.h"

namespace velmor {

Mode select_mode(const std::vector<std::string_view>& args) {
  const std::size_t n = args.size();
  const std::string_view first = n > 1 ? args[1] : std::string_view{};
  if (n == 4 && first == "--embed-icon") return Mode::embed_icon;
  if (n <= 2) return Mode::usage;
  if (first == "--spawn") return Mode::spawn;
  if (first == "--run") return Mode::run;
  if (n == 3) return Mode::host;
  if (first == "--open") return Mode::open;
  if (n == 4 && first == "--handoff") return Mode::handoff;
  return Mode::host;
}

std::string usage_text(std::string_view argv0) {
  std::string a(argv0);
  return "usage: " + a + " <html-file-or-url> <pipe-name> [title] [WxH] [version]\n       " + a +
         " --embed-icon <exe> <png>\n";
}

}  // namespace velmor
