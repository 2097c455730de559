// VOICES, SAY, SAYSTOP: speech through the desktop's speech service.
//
// Pure; the handlers are in speech_speechd.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// VOICES id
using VoicesArgs = split::IdOnly;

// SAY id text (see parse_say)
using SayArgs = split::IdRequest;

void on_voices(Engine*, Command& record);
void on_say(Engine*, Command& record);
void on_saystop(Engine*, Command& record);

// SAYSTOP before SAY: both begin with SAY.
inline constexpr std::array kSpeechRows{
    CommandRow{"VOICES ", RowTest::begins, RowWhen::always, Cmd::voices, 46, 7,
               split::rest_only<VoicesArgs, &VoicesArgs::id>, RunOn::ui, on_voices},
    CommandRow{"SAYSTOP", RowTest::is, RowWhen::always, Cmd::saystop, 47, 7, split::nothing, RunOn::ui, on_saystop},
    split::id_request_row("SAY ", Cmd::say, 48, on_say),
};

}  // namespace velmor
