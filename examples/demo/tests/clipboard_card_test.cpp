// The Clipboard card's backend side: the page's clipboard calls as launcher
// commands, the launcher's answers settling them, CLIPCHANGE as the event.
#include <sstream>

#include <gtest/gtest.h>

#include "backend.h"
#include "launcher/text.h"

using velmor::peer::Json;

TEST(DemoClipboard, CallsBecomeCommandsAndChangesReachThePage) {
  std::ostringstream out;
  demo::Config cfg;
  demo::DemoBackend app(cfg, out);
  app.handle("client.hello", Json());
  app.take_outgoing();
  auto call = [&](const std::string& id, const std::string& method, const std::string& params) {
    std::string payload = R"({"method":")" + method + R"(","params":)" + params + "}";
    return app.answer_call(id, "[" + velmor::peer::json_string(payload) + ",\"file://\"]");
  };

  // Writes: the fields escaped, HTML with its plain text beside it.
  struct Write {
    const char* params;
    const char* line;
  } writes[] = {
      {R"({"text":"a\tb\nc"})", "CLIPWRITE a\\tb\\nc\t\t\t"},
      {R"({"html":"<b>bold</b> x"})", "CLIPWRITE \t<b>bold</b> x\t\tbold x"},
      {R"({"image":"data:image/png;base64,AAAA"})", "CLIPWRITE \t\tdata:image/png;base64,AAAA\t"},
      {R"({"paths":["/tmp/a","/tmp/b\tc"]})", "CLIPWRITE \t\t\t\t/tmp/a\t/tmp/b\\tc"},
  };
  for (const auto& w : writes) {
    auto answer = call("c1", "clip.write", w.params);
    ASSERT_TRUE(answer) << w.params;
    EXPECT_EQ(answer->second, "true");
    EXPECT_EQ(app.take_outgoing(), std::vector<std::string>{w.line}) << w.params;
  }

  // Reads: asked with a query id, settled by the GOT.
  EXPECT_FALSE(call("c2", "clip.read", "{}"));
  auto asked = app.take_outgoing();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(velmor::starts_with(asked[0], "GET q")) << asked[0];
  std::string q = asked[0].substr(4, asked[0].find(' ', 4) - 4);
  EXPECT_EQ(asked[0], "GET " + q + " clipboard");
  app.on_event("GOT " + q + R"( {"kind":"empty","changeCount":3})");
  EXPECT_EQ(app.take_outgoing(), (std::vector<std::string>{R"(RET c2 0 {"kind":"empty","changeCount":3})"}));
  EXPECT_FALSE(call("c3", "clip.changeCount", "{}"));
  asked = app.take_outgoing();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(" clipboard:count"), std::string::npos) << asked[0];

  // The watch: the page's interval, else 500 ms; unwatch stops it.
  call("c4", "clip.watch", R"({"intervalMs":120})");
  call("c5", "clip.watch", "{}");
  call("c6", "clip.unwatch", "{}");
  EXPECT_EQ(app.take_outgoing(), (std::vector<std::string>{"CLIPWATCH 120", "CLIPWATCH 500", "CLIPWATCH 0"}));

  app.on_event("CLIPCHANGE 7 1");
  app.on_event("CLIPCHANGE 8 0");
  auto events = app.take_outgoing();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(velmor::unescaped(events[0]).find(R"({"event":"clipboard-change","data":{"changeCount":7,"self":true}})"),
            std::string::npos)
      << events[0];
  EXPECT_NE(velmor::unescaped(events[1]).find(R"("data":{"changeCount":8,"self":false})"), std::string::npos)
      << events[1];
}
