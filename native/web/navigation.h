// Navigation questions and navigation events: which navigations are put to
// the backend, the NAVQ and NAV lines, the answers of NAVR and the error
// texts of failed loads.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// http:// or https://: the navigations the backend is asked about.
bool is_web_url(std::string_view url);

// False for a scheme the browser cannot show itself (mailto:, tel:, a
// scheme of another application): following such a link is the launch of
// an external handler.
bool browser_shows_scheme(std::string_view url);

// "NAVQ token window\turl\tmain", or with an empty kind for the launch of
// an external scheme.
std::string navq_event(std::string_view token, std::string_view window, std::string_view url, bool external);

enum class NavKind { start, commit, finish, fail, crash };

// "NAV {...}"; nullopt for URLs the backend is not told about (anything but
// empty, about:blank, http, https and file).
std::optional<std::string> nav_event(std::string_view window, NavKind kind, std::string_view url,
                                     std::string_view error = {});

enum class NavAnswer { allow, deny, external };
NavAnswer nav_answer(std::string_view decision);

// The web error status a failed load counts as, from the error's domain
// (the GLib quark's name) and code. 0 is an unknown error.
int web_error_status(std::string_view domain, int code);

// The error text of a failed load by its status; nullopt when the failure
// is an interruption or a cancellation that is not reported. An error the
// table does not know (status 0) is told in the engine's own words when it
// has some.
std::optional<std::string> fail_error_text(int status, std::string_view engine_message = {});

}  // namespace velmor
