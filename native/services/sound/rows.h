// SOUND: an event sound, a sound file or the beep.
//
// Pure; the handler is in sound_gtk.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// SOUND [id [name]]
struct SoundArgs {
  std::string_view id;    // empty for the bare word
  std::string_view name;  // wire-escaped; empty: the beep
  auto views() { return std::tie(id, name); }
};

void on_sound(Engine*, Command& record);

inline constexpr std::array kSoundRows{
    CommandRow{"SOUND", RowTest::is_or_space, RowWhen::always, Cmd::sound, 38, 6,
               split::word_and_rest<SoundArgs, &SoundArgs::id, &SoundArgs::name, false>, RunOn::ui, on_sound},
};

}  // namespace velmor
