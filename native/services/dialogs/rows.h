// DLG: the native message, prompt and file dialogs.
//
// Pure; the handler is in dialogs_gtk.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// DLG id kind\targ1\targ2...: the kind and its arguments are the record's
// fields (field 0 the kind).
using DialogArgs = split::IdOnly;

void on_dlg(Engine*, Command& record);

namespace dialogs {

inline bool split(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  return split::id_then_fields(line, at, out.set_args<DialogArgs>().id, out.fields);
}

}  // namespace dialogs

inline constexpr std::array kDialogRows{
    CommandRow{"DLG ", RowTest::begins, RowWhen::always, Cmd::dlg, 10, 4, dialogs::split, RunOn::ui, on_dlg},
};

}  // namespace velmor
