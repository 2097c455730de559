// Unix socket addresses, for the POSIX side of the transport and the
// hand-off modes.
#pragma once

#include <sys/un.h>

#include <string_view>

namespace velmor {

// The address of the Unix socket at `path`; false when the path is too long
// for one.
bool unix_address(std::string_view path, sockaddr_un& addr);

}  // namespace velmor
