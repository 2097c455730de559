// QUIT: the launcher ends, once the work queued before it has run. The end
// of the backend's stream runs the same handler.
//
// Pure; the handler is in app_gtk.cpp.
#pragma once

#include <array>

#include "launcher/command_split.h"

namespace velmor {

void on_quit(Engine*, Command& record);

inline constexpr std::array kQuitRows{
    CommandRow{"QUIT", RowTest::is, RowWhen::always, Cmd::quit, 69, 4, split::nothing, RunOn::ui, on_quit},
};

}  // namespace velmor
