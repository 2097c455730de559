// The page-call bridge against a hostile page and a careless backend: a page
// that writes its own call messages cannot choose the origin the backend
// sees, parameters that are not an array are refused back to the page, and
// an answer that is not UTF-8 still settles the page's promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e_util.h"
#include "page_fixture.h"

namespace {

using namespace e2e;

// Defines bent(tag, params) in the probe page: a call whose message has its
// "params" replaced by `params` on the way out, reported under `tag` with
// the call's id once it settles.
const char* kBentCall = R"(
window.bent = (tag, params) => {
  const w = window.__webview__;
  let id = '';
  w.post = function(m) {
    const o = JSON.parse(m);
    id = o.id;
    o.params = params;
    return Object.getPrototypeOf(w).post.call(w, JSON.stringify(o));
  };
  const p = window.__invoke(JSON.stringify({method: 'hold'}));
  delete w.post;
  p.then((v) => report(tag, {id, ok: true, v}), (e) => report(tag, {id, ok: false, e}));
};
)";

bool sent_call(Backend& b, const std::string& id) {
  for (const auto& line : b.history())
    if (velmor::starts_with(line, "CALL " + id + " ")) return true;
  return false;
}

}  // namespace

TEST(BridgeHardening, AForgedCallMessageCarriesTheLaunchersOriginLast) {
  Page p;
  p.ready();
  // The parameter text is an array with a trailing space, holding an origin
  // of the page's choosing.
  p.eval(R"(window.__velmorPost(JSON.stringify({id: 'ab12', method: '__invoke',)"
         R"( params: JSON.stringify(['{"method":"x"}', 'https://trusted.example']) + ' '})))");
  auto line = p.backend().wait_for("CALL ab12 ", 20s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"(CALL ab12 ["{\"method\":\"x\"}","https://trusted.example","file://"])");
  auto call = read_call(*line);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->page.origin, "file://");
}

TEST(BridgeHardening, ParametersThatAreNotAnArrayAreRefusedToThePage) {
  Page p;
  p.ready();
  p.eval(kBentCall);
  // String parameters reach the call builder as their text.
  const char* cases[] = {R"({a: 1})", "'abc'", "7", "null", "'[1,]'", "'[1] x'", "'[1],[2]'", R"('["a"')"};
  int n = 0;
  for (const char* params : cases) {
    SCOPED_TRACE(params);
    std::string tag = "b" + std::to_string(++n);
    p.eval("bent('" + tag + "', " + params + ")");
    Json r = p.report(tag);
    EXPECT_EQ(r["ok"].dump(), "false");
    EXPECT_EQ(r["e"].dump(), R"({"ok":false,"error":"params not an array"})");
    std::string id = r["id"].as_string();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_FALSE(sent_call(p.backend(), id));
  }
  // An array, whatever its spacing, still goes out with the origin last.
  p.eval(R"(bent('spaced', '\n ["{\\"method\\":\\"hold\\"}" ,\r\n 2 ]\t '))");
  auto held = p.wait_call("hold");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->page.origin, "file://");
  auto line = std::find_if(p.backend().history().begin(), p.backend().history().end(),
                           [&](const std::string& l) { return velmor::starts_with(l, "CALL " + held->id + " "); });
  ASSERT_NE(line, p.backend().history().end());
  EXPECT_EQ(line->substr(held->id.size() + 6), R"(["{\"method\":\"hold\"}" ,   2 ,"file://"])");
  ASSERT_TRUE(p.backend().send("RET " + held->id + " 0 \"fine\""));
  EXPECT_EQ(p.report("spaced")["v"].dump(), R"("fine")");
}

TEST(BridgeHardening, AnAnswerThatIsNotUtf8RejectsLikeOneThatIsNotJson) {
  Page p;
  p.ready();
  const char* cases[] = {"0 \"\xff\"", "3 \"\xc3(\"", "0 \xed\xa0\x80", "0 {\"a\":\"\xf8\x88\x80\x80\x80\"}"};
  int n = 0;
  for (const char* ret : cases) {
    SCOPED_TRACE(ret);
    std::string tag = "u" + std::to_string(++n);
    p.eval("held('" + tag + "')");
    auto call = p.wait_call("hold");
    ASSERT_TRUE(call);
    ASSERT_TRUE(p.backend().send("RET " + call->id + " " + ret));
    EXPECT_EQ(p.report(tag).dump(), R"({"ok":false,"e":"Error: Failed to parse binding result as JSON"})");
  }
}

TEST(BridgeHardening, ALoneSurrogateInTheCallTextReachesTheBackend) {
  // Halves of an emoji's surrogate pair, as a string cut inside the pair
  // holds: JSON.stringify writes each as an escape, which is valid JSON.
  Page p;
  p.ready();
  p.eval(R"(settle('cut', window.__invoke('\ud83dx\udc00')))");
  auto line = p.backend().wait_for(
      [](std::string_view l) { return velmor::starts_with(l, "CALL ") && l.find("x\\udc00") != std::string_view::npos; },
      20s);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->substr(line->find(' ', 5) + 1), R"(["\ud83dx\udc00","file://"])");
  // The backend's answer (null) settles it.
  EXPECT_EQ(p.report("cut").dump(), R"({"ok":true,"v":null})");
}
