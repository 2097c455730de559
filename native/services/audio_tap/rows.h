// AUDIOTAP: the system's audio output streamed to the backend. Started and
// stopped as the line is read, so a stop is never queued behind other work.
//
// Pure; the handlers are in audio_tap_pulse.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"
#include "launcher/commands.h"

namespace velmor {

// AUDIOTAP id scope[\tflag[\tinterval]]
struct AudioTapArgs {
  std::string_view id;
  std::string_view scope;  // "system" or "app"; empty without argument text
  bool flag = false;       // field 1 is "1"
  int interval = 80;       // ms between event lines, as asked
  auto views() { return std::tie(id, scope); }
};

void on_audio_tap(Engine*, Command& record);
void on_audio_tap_stop(Engine*, Command& record);

namespace audio_tap {

inline bool split(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  auto& a = out.set_args<AudioTapArgs>();
  std::string_view args;
  split::word_rest(line, at, false, a.id, args);
  auto& f = out.fields;
  split_fields(args, f);
  a.scope = field(f, 0);
  a.flag = field(f, 1) == "1";
  if (f.size() > 2) a.interval = parse_int(f[2]);
  f.clear();
  return true;
}

// AUDIOTAP id scope\tflag\tinterval
inline std::string faults(std::string_view line, const Command& record) {
  std::string_view r = split::rest(line, 9);
  std::size_t sp = split::find_space(r);
  std::vector<std::string_view> a;
  split_fields(sp == split::npos ? std::string_view{} : r.substr(sp + 1), a);
  if (a.size() > 2 && !split::is_int_text(a[2]))
    return "interval not a number, read as " + std::to_string(record.args<AudioTapArgs>().interval);
  return split::fields_beyond(sp == split::npos ? std::string_view{} : r.substr(sp + 1), 3);
}

}  // namespace audio_tap

// STOP first: an id cannot begin with STOP.
inline constexpr std::array kAudioTapRows{
    CommandRow{"AUDIOTAP STOP", RowTest::begins, RowWhen::always, Cmd::audiotap_stop, 60, 13, split::nothing, RunOn::reader, on_audio_tap_stop},
    CommandRow{"AUDIOTAP ", RowTest::begins, RowWhen::always, Cmd::audiotap, 61, 9, audio_tap::split, RunOn::reader, on_audio_tap,
               audio_tap::faults},
};

}  // namespace velmor
