// Downloads: the policy, safe file names, the free name in the Downloads
// folder, the DOWNLOAD line and the progress throttle.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

enum class DownloadPolicy { automatic, ask, deny };
DownloadPolicy download_policy(std::string_view mode);

// The file name a download is saved under, from the name the server or the
// page suggested: only its last path component, without control
// characters, at most 240 bytes (the extension kept), and "download" where
// nothing usable is left (also for "." and ".."). So a suggested name never
// leads outside the folder it is saved in.
std::string safe_file_name(std::string_view suggested);

// The name a download is suggested under: WebKit drops the leading dots of
// the name a server declares (".env" comes as "env"), but a dot file is no
// danger in the folder it is saved in, so the declared name is taken back
// when those dots are all that was changed (with the extension of its
// type that the engine then added to a name left without one).
std::string suggested_name(std::string_view engine_name, std::string_view declared);

// The engine writes a download to its path with this added until it is
// complete.
inline constexpr std::string_view kPartialSuffix = ".wkdownload";

// folder + "/" + name, or the first of "stem (n).ext" for n = 2..999 that
// is free; the plain name again when none of them is. A name is taken when
// `exists` finds it or its partial name (kPartialSuffix added).
std::string free_name(std::string_view folder, std::string_view name,
                      const std::function<bool(const std::string&)>& exists);

// The last component of a path.
std::string_view file_name_of(std::string_view path);

struct DownloadEvent {
  std::uint64_t id = 0;
  std::string_view url, filename;
  std::optional<std::string_view> path;  // null without a target
  std::string_view state;                // started progress done cancelled failed denied
  std::optional<std::int64_t> bytes, total;  // progress only; total -1 when unknown
  std::string_view error;
};
std::string download_event(const DownloadEvent& e);

// The error text of a failed download: "download interrupted (" reason ")".
std::string download_error(int reason);

// The interrupt reason a failed download counts as, by WebKit's download
// error code.
int interrupt_reason(int webkit_download_error);

// One progress event per 250 ms: true (and `last_ms` moved on) when one is
// due at `now_ms`. The first report (last_ms 0) is always due.
bool progress_due(std::int64_t now_ms, std::int64_t& last_ms);

}  // namespace velmor
