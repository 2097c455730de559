// The libraries only some commands need (speech-dispatcher, libcanberra,
// libpulse and the codecs they bring) are loaded by the first of those
// commands, not when the launcher starts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "services_util.h"

using namespace e2e;
using velmor::peer::Backend;

namespace {

// Whether the launcher has a library whose file name holds `name` mapped.
bool mapped(const Backend& b, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(b.pid()) + "/maps");
  for (std::string line; std::getline(in, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(LazyStart, SpeechSoundAndAudioLibrariesLoadWithTheirFirstCommand) {
  Backend b(launch());
  // Started: the page has made its first call.
  ASSERT_TRUE(b.wait_for("CALL ", std::chrono::seconds(30)));
  const struct {
    const char* library;
    std::string id, line;
  } cases[] = {
      {"libspeechd.so", "v", "VOICES v"},
      {"libcanberra", "s", "SOUND s dialog-information"},
      {"libpulse.so", "t", "AUDIOTAP t system\t0\t100"},
  };
  for (const auto& c : cases) EXPECT_FALSE(mapped(b, c.library)) << c.library << " loaded at start";
  for (const auto& c : cases) {
    EXPECT_NE(ask(b, c.id, c.line), "") << c.line;
    EXPECT_TRUE(mapped(b, c.library)) << c.library << " not loaded by " << c.line;
  }
  b.send("AUDIOTAP STOP");
}
