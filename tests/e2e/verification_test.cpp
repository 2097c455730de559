// AUTH on a desktop without a verification device, PERMCHK and PERMREQ.
#include <gtest/gtest.h>

#include <string>

#include "services_util.h"

using namespace e2e;
using velmor::peer::Backend;

TEST(Verification, AuthAnswersNotVerifiedOncePerRequest) {
  Backend b(launch());
  // With or without a reason, escaped or not: one answer each, under its id.
  for (const char* line : {"AUTH a1", "AUTH a2 ", "AUTH a3 Sign in to \\\"Notes\\\"\\nplease", "AUTH a4 <b>x</b>"})
    ASSERT_TRUE(b.send(line));
  for (const char* id : {"a1", "a2", "a3", "a4"})
    EXPECT_EQ(b.wait_for("GOT ", std::chrono::seconds(20)), std::string("GOT ") + id + R"( {"ok":false})");
  // No second answer for any of them.
  EXPECT_EQ(ask(b, "p", "PERMCHK p screen"), R"({"status":"granted"})");
  int answers = 0;
  for (const auto& line : b.history()) answers += line.starts_with("GOT a");
  EXPECT_EQ(answers, 4);
}

TEST(Verification, PermissionsAreAFixedTable) {
  Backend b(launch());
  struct Case {
    const char* name;
    bool granted;
  };
  const Case cases[] = {
      {"accessibility", true}, {"screen", true},     {"notifications", true}, {"microphone", true},
      {"camera", true},        {"automation", false}, {"Camera", false},       {"", false},
      {"camera ", false},      {"location", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const char* cmd : {"PERMCHK", "PERMREQ"}) {
      std::string id = std::to_string(++n);
      EXPECT_EQ(ask(b, id, std::string(cmd) + " " + id + " " + c.name),
                c.granted ? R"({"status":"granted"})" : R"({"status":"unsupported"})")
          << cmd << " " << c.name;
    }
  }
  // No space after the id: no reply.
  ASSERT_TRUE(b.send("PERMCHK lonely"));
  EXPECT_EQ(ask(b, "z", "PERMREQ z camera"), R"({"status":"granted"})");
}
