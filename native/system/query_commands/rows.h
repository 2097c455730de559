// GET: the backend asks the launcher about its windows, screens, menus,
// tray, clipboard and the system; the answer comes back as GOT id json.
//
// Pure; the handler is in queries_gtk.cpp.
#pragma once

#include <array>

#include "launcher/command_split.h"

namespace velmor {

// GET id query ("win", "screens", "item id@window", ...): the query is the
// request.
using GetArgs = split::IdRequest;

void on_get(Engine*, Command& record);

inline constexpr std::array kQueryRows{split::id_request_row("GET ", Cmd::get, 27, on_get)};

}  // namespace velmor
