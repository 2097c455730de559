// SECRET: reading, writing and deleting the application's credentials in
// the desktop's secret store.
//
// Pure; the handler is in secret_store_secret.cpp.
#pragma once

#include <array>

#include "launcher/command_split.h"

namespace velmor {

// SECRET id op\tservice\tkey[\tsecret]: for a write the request holds the
// secret itself, wiped once read.
using SecretArgs = split::IdRequest;

void on_secret(Engine*, Command& record);

inline constexpr std::array kSecretRows{split::id_request_row("SECRET ", Cmd::secret, 39, on_secret)};

}  // namespace velmor
