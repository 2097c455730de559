// Page addresses: the origin reported with every page call, and the file
// URL a page path is loaded from. Shared by the main and secondary windows.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

// The origin of a page URL: the lower-cased scheme, "://" and the host with
// a default port (0, 80 for http, 443 for https) removed; "file://" for
// file URLs; "null" when the URL has no "://". Credentials before an @ are
// not part of an origin and are dropped.
std::string url_origin(std::string_view url);

// The file URL of a disk path: backslashes become slashes, the result starts
// with "file:///" (one leading slash of the path dropped), and every byte
// other than ASCII letters, digits and /:-._~!$&'()*+,;=@ is percent-encoded
// in upper case.
std::string file_url(std::string_view path);

// What a page address loads: an address that begins with "http://" or
// "https://" (case-sensitive) as it is, anything else as a file URL.
std::string page_url(std::string_view page);

}  // namespace velmor
