// PERMCHK, PERMREQ and AUTH: permissions and user verification.
//
// Pure, handlers included (permissions.cpp).
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// PERMCHK id name / PERMREQ id name
struct PermissionArgs {
  std::string_view id;
  std::string_view name;
  auto views() { return std::tie(id, name); }
};

// AUTH id [reason]
struct AuthArgs {
  std::string_view id;
  std::string_view reason;  // unescaped
  auto views() { return std::tie(id, reason); }
};

void on_permission(Engine*, Command& record);
void on_auth(Engine*, Command& record);

namespace permissions {

// The result of word_rest is not used: the reason is optional, and an AUTH line without one still
// becomes a command that gets its answer. Only the reason is unescaped, after the cut; the id is
// passed on as it was written.
inline bool split_auth(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  auto& a = out.set_args<AuthArgs>();
  split::word_rest(line, at, false, a.id, a.reason);
  a.reason = split::unesc(a.reason);
  return true;
}

}  // namespace permissions

// PERMCHK and PERMREQ share command, splitter and handler, so on_permission() cannot tell them
// apart. The last number of each row equals the length of its prefix with the space: 8 for
// "PERMCHK ", 5 for "AUTH ". A changed prefix needs its number changed too.
inline constexpr std::array kPermissionRows{
    CommandRow{"PERMCHK ", RowTest::begins, RowWhen::always, Cmd::perm, 35, 8,
               split::word_and_rest<PermissionArgs, &PermissionArgs::id, &PermissionArgs::name>, RunOn::ui,
               on_permission},
    CommandRow{"PERMREQ ", RowTest::begins, RowWhen::always, Cmd::perm, 35, 8,
               split::word_and_rest<PermissionArgs, &PermissionArgs::id, &PermissionArgs::name>, RunOn::ui,
               on_permission},
    CommandRow{"AUTH ", RowTest::begins, RowWhen::always, Cmd::auth, 54, 5, permissions::split_auth, RunOn::ui, on_auth},
};

}  // namespace velmor
