// The process environment through the core's own calls, which a Windows
// build answers from the process's UTF-16 block: empty and non-ASCII
// values survive the trip, and the greeting takes the pipe token away.
#include <gtest/gtest.h>

#include <string>

#include "launcher/env_os.h"
#include "launcher/settings.h"
#include "launcher/transport.h"

namespace velmor {
namespace {

TEST(Environment, ValuesComeBackAsSetAndRemovedOnesAreGone) {
  const char* name = "VELMOR_UNIT_ENV";
  for (const std::string& value : {std::string(), std::string("1"), std::string("d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80"),
                                  std::string(4000, 'v')}) {
    SCOPED_TRACE(value.substr(0, 16));
    os::set_env(name, value);
    EXPECT_EQ(os::get_env(name), value);
    EXPECT_TRUE(env_exists(name));
  }
  os::unset_env(name);
  EXPECT_EQ(os::get_env(name), std::nullopt);
  EXPECT_FALSE(env_exists(name));
}

TEST(Environment, TheGreetingTakesThePipeTokenAway) {
  os::set_env("VELMOR_PIPE_TOKEN", "t0k3n");
  set_backend_fd(-1);  // no backend: nothing is sent
  greet();
  EXPECT_EQ(os::get_env("VELMOR_PIPE_TOKEN"), std::nullopt);
}

}  // namespace
}  // namespace velmor
