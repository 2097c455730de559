/*
 * Builds the DROP line by writing each path as a JSON string, even for an empty list.
 */
#include "web/drops.h"

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

std::string drop_event(const std::vector<std::string>& paths) {
  JsonWriter w("DROP ");
  w.array();
  for (const auto& p : paths) w.value(p);
  return std::move(w.end()).take();
}

}  // namespace velmor
