// RET: the backend settles a page's call (or a query's or a secondary
// window's) with a status and a result.
//
// Pure; the handler is in page_bridge_webkit.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// RET id status result
struct RetArgs {
  std::string_view id;      // the call's
  int status = 0;           // 0 resolves, anything else rejects
  std::string_view result;  // JSON, as sent
  auto views() { return std::tie(id, result); }
};

void on_ret(Engine* engine, Command& record);

namespace ret {

// Both spaces required. The status is short (nearly always one digit): a
// byte loop finds its end.
inline bool split_ret(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  const char* p = line.data();
  const char* end = p + line.size();
  std::size_t sp1 = split::find_space(line, at);
  if (sp1 == split::npos) return false;
  const char* st = p + sp1 + 1;
  const char* sp2 = st;
  while (sp2 < end && *sp2 != ' ') ++sp2;
  if (sp2 == end) return false;
  auto& a = out.set_args<RetArgs>();
  a.id = std::string_view(p + at, sp1 - at);
  if (sp2 == st + 1 && *st >= '0' && *st <= '9')
    a.status = *st - '0';
  else
    a.status = parse_int(std::string_view(st, static_cast<std::size_t>(sp2 - st)));
  a.result = std::string_view(sp2 + 1, static_cast<std::size_t>(end - sp2 - 1));
  return true;
}

inline std::string faults(std::string_view, const Command& record) {
  const auto& a = record.args<RetArgs>();
  const char* from = a.id.data() + a.id.size() + 1;
  std::string_view status(from, static_cast<std::size_t>(a.result.data() - 1 - from));
  if (!split::is_int_text(status)) return "status not a number, read as " + std::to_string(a.status);
  return {};
}

}  // namespace ret

inline constexpr std::array kRetRows{
    CommandRow{"RET ", RowTest::begins, RowWhen::always, Cmd::ret, 1, 4, ret::split_ret, RunOn::ui, on_ret,
               ret::faults},
};

}  // namespace velmor
