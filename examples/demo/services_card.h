// The demo's "Services" card on the backend side: the page's calls become
// the launcher's SECRET, VOICES, SAY, CAPTURE, THUMB, DRAGOUT and AUDIOTAP
// commands; their replies, dropped files and the audio tap's level reach
// the page as events ("service-reply", "service-drop", "audio-level").
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/json.h"

namespace demo {

class ServicesCard {
 public:
  using Send = std::function<void(std::string line)>;
  using Emit = std::function<void(std::string_view event, velmor::peer::Json data)>;
  using Call = std::function<velmor::peer::Json(const velmor::peer::Json& params)>;

  // `file_to_drag`: the file the card offers for dragging out.
  ServicesCard(Send send, Emit emit, std::filesystem::path file_to_drag);

  // The page calls, by method name. Each answers at once with the request
  // id it sent ({"request":"s1"}); the launcher's reply comes as an event.
  std::map<std::string, Call> calls();

  // A launcher line; true when it was the card's (a reply to one of its
  // requests, an AUDIOTAP line, a DROP).
  bool on_event(std::string_view line);

 private:
  velmor::peer::Json request(const std::string& command_and_args);

  Send send_;
  Emit emit_;
  std::filesystem::path file_to_drag_;
  long next_ = 0;
  std::map<std::string, bool, std::less<>> pending_;  // request id -> the reply names a PNG to read
};

}  // namespace demo
