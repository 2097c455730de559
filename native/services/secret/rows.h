// SECRET: reading, writing and deleting the application's credentials in
// the desktop's secret store.
//
// Pure; the handler is in secret_store_secret.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// SECRET id op\tservice\tkey[\tsecret]
struct SecretArgs {
  std::string_view id;
  std::string_view request;  // holds the secret itself for a write: wiped once read
  auto views() { return std::tie(id, request); }
};

void on_secret(Engine*, Command& record);

inline constexpr std::array kSecretRows{
    CommandRow{"SECRET ", RowTest::begins, RowWhen::always, Cmd::secret, 39, 7,
               split::word_and_rest<SecretArgs, &SecretArgs::id, &SecretArgs::request>, RunOn::ui, on_secret},
};

}  // namespace velmor
