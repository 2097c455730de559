#include "web/drops.h"

#include "launcher/text.h"

namespace velmor {

std::string drop_event(const std::vector<std::string>& paths) {
  std::string out = "DROP [";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ',';
    append_json_quoted(paths[i], out);
  }
  out += ']';
  return out;
}

}  // namespace velmor
