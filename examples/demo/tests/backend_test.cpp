// The demo backend's logic without a launcher: local resources, the store
// file, and the answers and lines the backend produces.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "backend.h"
#include "launcher/text.h"
#include "resources.h"
#include "store.h"
#include "windows/origin.h"

namespace fs = std::filesystem;
using velmor::peer::Json;

namespace {

// The temporary stream closes at the end of its statement, so the text is in the file when the
// helper returns and can be read back at once.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as the empty text, so a missing file shows up as a failed
// comparison in the test.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private folder: <tmp>/page (served) with a secret beside it.
class DemoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name into this array, which is why it is not a pointer to a
    // literal.
    char tmpl[] = "/tmp/velmor-demo-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    page = dir / "page";
    write_file(page / "index.html", "<!doctype html>");
    // The space in the name makes the tests use percent-encoding, so a lookup without decoding
    // would miss the file.
    write_file(page / "data" / "a b.json", "{\"a\":1}");
    write_file(dir / "secret.txt", "secret");
    // The link's own path lies inside the page folder while its target lies outside, which a check
    // on the path text alone would not notice.
    fs::create_symlink(dir / "secret.txt", page / "link.txt");
  }
  // remove_all deletes the link itself and does not follow it.
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, page;
};

// The demo backend on that folder, writing its lines to `out`.
class DemoApp : public DemoFiles {
 protected:
  // The base set-up runs first because the configuration is built from the page and dir it fills
  // in.
  void SetUp() override {
    DemoFiles::SetUp();
    demo::Config cfg;
    cfg.version = "1.2.3";
    cfg.page_dir = page;
    cfg.store_file = dir / "store.json";
    backend.emplace(cfg, out);
  }

  // Declared before the backend that writes to it, so it is destroyed after the backend.
  std::ostringstream out;
  std::optional<demo::DemoBackend> backend;
};

}  // namespace

TEST_F(DemoFiles, ServesOnlyFilesInsideThePageFolder) {
  // Built from canonical paths because the temporary folder may itself be reached through a link,
  // and the answer's url is compared with this text further down.
  std::string in_url = velmor::file_url((fs::canonical(page) / "data" / "a b.json").string());
  std::string out_url = velmor::file_url((fs::canonical(dir) / "secret.txt").string());
  struct Case {
    std::string url, method;
    int status;
    std::string body;
  } cases[] = {
      {"data/a%20b.json", "", 200, "{\"a\":1}"},
      {"/data/a%20b.json?x=1#top", "GET", 200, "{\"a\":1}"},
      {in_url, "GET", 200, "{\"a\":1}"},
      {"index.html", "HEAD", 200, ""},
      {"../secret.txt", "GET", 403, "Forbidden\n"},
      {"data/%2e%2e/%2e%2e/secret.txt", "GET", 403, "Forbidden\n"},
      {"link.txt", "GET", 403, "Forbidden\n"},
      {out_url, "GET", 403, "Forbidden\n"},
      {"missing.txt", "GET", 404, "Not Found\n"},
      {"data", "GET", 404, "Not Found\n"},
      {"index.html%00.png", "GET", 400, "Bad Request\n"},
      {"index.html", "POST", 405, "Method Not Allowed\n"},
  };
  // Refusals here are ordinary answers: the status says what happened and error stays empty. The
  // cases show that an empty method acts as GET, that a leading slash starts at the page folder,
  // that query and fragment are dropped, and that HEAD keeps the status without the body. Encoded
  // dots (%2e%2e) are treated like plain ones, so they get 403 as well, and a folder is 404 like a
  // missing file.
  for (const auto& c : cases) {
    auto r = demo::fetch_local(page, c.url, c.method);
    EXPECT_EQ(r.error, "") << c.url;
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_EQ(r.body, c.body) << c.url;
  }
  auto r = demo::fetch_local(page, "data/a%20b.json", "GET");
  EXPECT_EQ(r.content_type, "application/json");
  // The relative request comes back as the absolute file URL of the file that was served.
  EXPECT_EQ(r.url, in_url);

  // Addresses that are not local files give an error text in place of a status. "//example.com/x"
  // starts with a slash like a path but names a host, and a file URL naming another host is
  // refused too.
  for (const char* url : {"https://example.com/", "http://localhost/x", "//example.com/x", "ftp://h/x",
                          "file://otherhost/etc/passwd"}) {
    EXPECT_NE(demo::fetch_local(page, url, "GET").error, "") << url;
  }
}

// The lengths 1, 2 and 3 cover two, one and no padding characters. The bytes 00 ff fe split into
// the six-bit values 0, 15, 63 and 62, giving "AP/+" and so reaching the last two characters of
// the alphabet. That input needs its explicit length, since it begins with a NUL.
TEST(DemoBase64, StandardAlphabetAndPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& c : cases) EXPECT_EQ(demo::base64(c.in), c.out);
}

TEST_F(DemoFiles, StoreWritesEveryChangeAndReadsItBack) {
  // Neither of the two folders above the file exists yet, so the first change has to create both.
  fs::path file = dir / "config" / "velmor-demo" / "store.json";
  std::string error;
  {
    // The inner block ends this store's life, so what the second store returns further down can
    // come from the file alone.
    demo::Store s(file);
    EXPECT_EQ(s.load(), "");
    ASSERT_TRUE(s.set("name", "Ada", error)) << error;
    ASSERT_TRUE(s.set("n", Json::parse("[1,{\"x\":null}]").value(), error)) << error;
    ASSERT_TRUE(s.set("gone", true, error)) << error;
    ASSERT_TRUE(s.remove("gone", error)) << error;
  }
  // The exact text fixes the format: compact, keys in the order they were set ("name" before "n"),
  // one closing line break, and no trace of the removed key.
  EXPECT_EQ(read_file(file), "{\"name\":\"Ada\",\"n\":[1,{\"x\":null}]}\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The temporary file is created readable and writable by its owner alone, and the rename carries
  // that mode over to the store file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the store itself is left in its folder: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  demo::Store again(file);
  EXPECT_EQ(again.load(), "");
  EXPECT_EQ(again.get("name").as_string(), "Ada");
  EXPECT_TRUE(again.get("gone").is_null());
}

TEST_F(DemoFiles, StoreKeepsACorruptFileAside) {
  fs::path file = dir / "store.json";
  // Cut off in the middle of an object, so it cannot be parsed.
  write_file(file, "{\"half\":");
  demo::Store s(file);
  EXPECT_NE(s.load(), "");
  EXPECT_EQ(s.all().dump(), "{}");
  std::string error;
  // The change must succeed under the original name once the broken file has been moved, and the
  // two reads below show that neither content has overwritten the other.
  ASSERT_TRUE(s.set("k", 1, error)) << error;
  EXPECT_EQ(read_file(dir / "store.json.corrupt"), "{\"half\":");
  EXPECT_EQ(read_file(file), "{\"k\":1}\n");
}

TEST_F(DemoFiles, StoreReportsAFailedWriteAndKeepsItsState) {
  // A regular file stands where the folder should be, so no temporary file can be created beneath
  // it. Unlike a permission bit, this stops the write for root as well.
  write_file(dir / "not-a-folder", "");
  demo::Store s(dir / "not-a-folder" / "store.json");
  s.load();
  std::string error;
  EXPECT_FALSE(s.set("k", 1, error));
  EXPECT_NE(error, "");
  // The value was set on a copy that was dropped when the write failed, so the key is still absent
  // from memory.
  EXPECT_TRUE(s.get("k").is_null());
}

TEST_F(DemoApp, AnswersPageCalls) {
  demo::DemoBackend& app = *backend;
  app.load();
  // The payload is JSON text carried as a string inside a JSON array, with the origin as the
  // element after it, so json_string has to escape it once more.
  auto call = [&](const std::string& payload, const std::string& origin = "file://") {
    return app.answer_call("[" + velmor::peer::json_string(payload) + "," + velmor::peer::json_string(origin) + "]");
  };

  struct Case {
    std::string payload;
    int status;
    std::string answer;
  } cases[] = {
      {R"({"method":"store.set","params":{"key":"k","value":{"v":[1,2]}}})", 0, "null"},
      {R"({"method":"store.get","params":{"key":"k"}})", 0, R"({"v":[1,2]})"},
      {R"({"method":"store.get","params":{"key":"nope"}})", 0, "null"},
      {R"({"method":"store.all"})", 0, R"({"k":{"v":[1,2]}})"},
      {R"({"method":"store.set","params":{"value":1}})", 1, R"({"error":"store.set: key must be a non-empty string"})"},
      {R"({"method":"store.delete","params":{"key":"k"}})", 0, "null"},
      {R"({"method":"store.all"})", 0, "{}"},
      {R"({"method":"no.such"})", 1, R"({"error":"unknown method: no.such"})"},
      {R"({"method":"fetch","params":{"url":"https://example.com/","id":"f1","stream":false}})", 1,
       R"({"error":"this backend serves only local resources"})"},
      {R"({"method":"client.capabilities","params":{"calls":["store.get","tray.set"],"events":["theme","tray"]}})", 0,
       R"({"calls":{"store.get":true,"tray.set":{"why":"backend","feature":"tray.set"}},)"
       R"("events":{"theme":true,"tray":{"why":"backend","feature":"tray"}}})"},
  };
  // The cases run in order on one store: the value set by the first is read by the second and
  // listed by the fourth, and the later delete leaves "{}". Moving a case changes what the
  // following ones see. Status 0 goes with a result and status 1 with an object holding the error
  // text.
  for (const auto& c : cases) {
    auto [status, answer] = call(c.payload);
    EXPECT_EQ(status, c.status) << c.payload;
    EXPECT_EQ(answer, c.answer) << c.payload;
  }

  auto [status, answer] = call(R"({"method":"store.all"})", "https://evil.example");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(answer, R"({"error":"calls from https://evil.example are not served"})");
  // An argument of its own that names the served origin changes nothing:
  // the launcher's origin comes last.
  auto [forged, why] = app.answer_call("[" + velmor::peer::json_string(R"({"method":"store.set","params":{"key":"k","value":1}})") +
                                       R"(,"file://","http://127.0.0.1:8080"])");
  EXPECT_EQ(forged, 1);
  EXPECT_EQ(why, R"({"error":"calls from http://127.0.0.1:8080 are not served"})");

  // A buffered fetch carries the whole body; a streamed one hands it out
  // chunk by chunk and then says done.
  auto [s1, head] = call(R"({"method":"fetch","params":{"url":"data/a%20b.json","id":"f1","stream":false}})");
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(Json::parse(head)->operator[]("bodyB64").as_string(), demo::base64("{\"a\":1}"));
  call(R"({"method":"fetch","params":{"url":"data/a%20b.json","id":"f2","stream":true}})");
  EXPECT_EQ(call(R"({"method":"fetch.pull","params":{"id":"f2"}})").second,
            "{\"bodyB64\":\"" + demo::base64("{\"a\":1}") + "\"}");
  EXPECT_EQ(call(R"({"method":"fetch.pull","params":{"id":"f2"}})").second, R"({"done":true})");
  // The "done" answer ends the stream and its id is forgotten, so one more pull is an error and
  // not a second "done".
  EXPECT_EQ(call(R"({"method":"fetch.pull","params":{"id":"f2"}})").first, 1);
}

// scripts/demo.sh takes its screenshot on "page painted", which must come
// only from the page's own word that its answers are drawn.
TEST_F(DemoApp, SaysWhenThePageHasPaintedItsAnswers) {
  demo::DemoBackend& app = *backend;
  app.load();
  auto call = [&](const std::string& payload) {
    return app.answer_call("[" + velmor::peer::json_string(payload) + "," + velmor::peer::json_string("file://") + "]");
  };
  EXPECT_EQ(call(R"({"method":"demo.ready","params":{"cards":3,"failed":[]}})").first, 0);
  // demo.ready reports on the cards but must not count as painted, even with an empty list of
  // failures.
  EXPECT_EQ(out.str().find("page painted"), std::string::npos) << out.str();
  struct Case {
    std::string params, line;
  } cases[] = {
      {R"({"cards":3,"waiting":0})", "demo: page painted\n"},
      {R"({"cards":3,"waiting":2})", "demo: page painted, 2 card(s) still waiting\n"},
  };
  for (const auto& c : cases) {
    // Clearing the output makes each case look at its own line. The first expected text ends right
    // after "painted", so the longer line about waiting cards could not satisfy it.
    out.str("");
    auto [status, answer] = call(R"({"method":"demo.painted","params":)" + c.params + "}");
    EXPECT_EQ(status, 0) << answer;
    EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
  }
}

TEST_F(DemoApp, PushesEventsTheLauncherRunsVerbatim) {
  demo::DemoBackend& app = *backend;

  app.tick();  // no page yet: nothing to say
  app.on_event("SYS theme dark");
  EXPECT_TRUE(app.take_outgoing().empty());

  // client.hello marks the page as present; the tick and the theme line before it left nothing
  // queued.
  app.handle("client.hello", Json());
  app.on_event("SYS theme light");
  app.on_event("SYS theme light");  // unchanged: no second event
  app.tick();
  auto lines = app.take_outgoing();
  // A fatal check, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"(EVAL window.__emit({"event":"theme","data":{"dark":false}}))");
  // The comparison stops at "at" because the value after it varies from run to run. The count is 1
  // although tick() was called twice: the call made before the page said hello does not count.
  ASSERT_TRUE(lines[1].starts_with(R"(EVAL window.__emit({"event":"tick","data":{"n":1,"at":)")) << lines[1];

  // Backslashes and line breaks in a script survive the launcher's
  // unescaping of EVAL.
  std::string script = "window.__emit({\"event\":\"x\",\"data\":\"a\\\\b\\n\\\"c\\\"\"})\n// \\n\t";
  EXPECT_EQ(velmor::unescaped(velmor::wire_escaped(script)), script);
}

TEST_F(DemoApp, ForwardsSystemEventsAndAsksForScreens) {
  demo::DemoBackend& app = *backend;
  const std::string list = R"([{"id":0,"name":"DUMMY0","x":0,"y":0,"width":1280,"height":800}])";

  // Before any list: the page gets null, and the launcher is asked.
  app.handle("client.hello", Json());
  EXPECT_TRUE(app.handle("app.screens", Json()).value.is_null());
  EXPECT_EQ(app.take_outgoing(), std::vector<std::string>{"GET q1 screens"});

  // Answers to queries it never sent, and malformed ones, are not lists.
  app.on_event("GOT q9 " + list);
  // The failed answer uses up q1 without giving a list, so the next app.screens call returns null
  // again and asks anew as q2.
  app.on_event("GOT q1 {\"ok\":false}");
  EXPECT_TRUE(app.take_outgoing().empty());
  EXPECT_TRUE(app.handle("app.screens", Json()).value.is_null());
  app.on_event("GOT q2 " + list);
  auto lines = app.take_outgoing();
  ASSERT_EQ(lines.size(), 2u);
  // This line was queued by the app.screens call above, before the answer to q2 arrived, so it
  // comes ahead of the event.
  EXPECT_EQ(lines[0], "GET q2 screens");
  EXPECT_EQ(lines[1], "EVAL window.__emit({\"event\":\"screens-changed\",\"data\":" + list + "})");
  // The stored list is returned at once while the call also asks for a fresh one. That request
  // takes the number q3 and is thrown away by the next line, which is why the loop below expects
  // q4.
  EXPECT_EQ(app.handle("app.screens", Json()).value.dump(), list);
  app.take_outgoing();

  // SYS events other than the theme go to the page as they come; a change of
  // screens asks for the list again.
  for (std::string kind : {"screens", "sleep", "wake"}) {
    app.on_event("SYS " + kind);
    lines = app.take_outgoing();
    ASSERT_GE(lines.size(), 1u) << kind;
    EXPECT_TRUE(lines[0].starts_with(R"(EVAL window.__emit({"event":"system","data":{"kind":")" + kind + R"(","at":)"))
        << lines[0];
    // A change of screens gives two lines, the event and the new request; sleep and wake give the
    // event alone.
    EXPECT_EQ(lines.size(), kind == "screens" ? 2u : 1u) << kind;
    if (kind == "screens") {
      EXPECT_EQ(lines[1], "GET q4 screens");
    }
  }
  // A kind the backend does not know is dropped and not passed on to the page.
  app.on_event("SYS bogus");
  EXPECT_TRUE(app.take_outgoing().empty());
}

TEST_F(DemoApp, WindowCallsBecomeWinopAndWindowEventsReachThePage) {
  demo::DemoBackend& app = *backend;
  app.handle("client.hello", Json());
  struct Case {
    const char* method;
    const char* params;
    const char* line;  // nullptr: refused, nothing sent
  } cases[] = {
      {"win.center", "null", "WINOP center"},
      {"win.zoom", "null", "WINOP zoom"},
      {"win.fullscreen", "null", "WINOP fullscreen"},
      {"win.watch", "null", "WINOP geom 1"},
      {"win.setAlwaysOnTop", R"({"enabled":true})", "WINOP ontop 1"},
      {"win.setAlwaysOnTop", R"({"enabled":"yes"})", nullptr},
      {"win.setPosition", R"({"x":40,"y":-20.7})", "WINOP pos 40 -20"},
      {"win.setPosition", R"({"x":40,"y":20,"screen":1})", "WINOP spos 1 40 20"},
      {"win.setPosition", R"({"x":40,"y":20,"screen":0,"units":"px"})", "WINOP spos 0 40 20 px"},
      {"win.setPosition", R"({"x":1e300,"y":20})", "WINOP pos 1000000 20"},
      {"win.setPosition", R"({"x":"40","y":20})", nullptr},
  };
  // Each case expects either status 0 with exactly one line, or status 1 with none. Fractions are
  // cut toward zero (-20.7 becomes -20) and huge numbers are limited (1e300 becomes 1000000),
  // while text such as "40" or "yes" is refused and not converted. Naming a screen switches the
  // command from pos to spos.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    auto a = app.handle(c.method, *Json::parse(c.params));
    EXPECT_EQ(a.status, c.line ? 0 : 1);
    EXPECT_EQ(app.take_outgoing(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }

  const std::string state = R"({"fullscreen":false,"maximized":true,"minimized":false,"focused":true,"screenId":0})";
  app.on_event("WINSTATE main " + state);
  auto lines = app.take_outgoing();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(R"(EVAL window.__emit({"event":"window-state","data":{"fullscreen":false,"maximized":true,)"))
      << lines[0];
  // The launcher's object has no id of its own; the window name from the line is added to the data
  // sent to the page.
  EXPECT_NE(lines[0].find(R"("id":"main")"), std::string::npos);
  app.on_event("WINGEOM w1");
  lines = app.take_outgoing();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(R"(EVAL window.__emit({"event":"window-geometry","data":{"id":"w1","at":)"))
      << lines[0];
  // The last state of the main window answers getState.
  auto got = app.handle("win.getState", Json()).value;
  EXPECT_TRUE(got["maximized"].as_bool());
  // The launcher's state does not mention alwaysOnTop. The answer comes from the accepted
  // setAlwaysOnTop call above, which the refused "yes" has not altered.
  EXPECT_TRUE(got["alwaysOnTop"].as_bool());
  // In turn: data that is not JSON, a line without fields, a longer word that merely begins like a
  // known one, and valid JSON that is not an object. None may produce an event.
  for (const char* bad : {"WINSTATE main not-json", "WINSTATE", "WINGEOMX", "WINSTATE w1 [1]"}) app.on_event(bad);
  EXPECT_TRUE(app.take_outgoing().empty());
}

TEST_F(DemoApp, SecondaryWindowsOpenByKindAndCloseOnlyWhatTheyOpened) {
  demo::DemoBackend& app = *backend;
  app.handle("client.hello", Json());
  const std::string page_file = (page / "window.html").string();
  struct Case {
    const char* kind;
    std::string line;
  } cases[] = {
      {"framed", "WINOPEN framed-1\t" + page_file + "\tFramed window 1\t380x260\t1\t\t0\t\t\t\t60\t380\t\t\tmain"},
      {"frameless", "WINOPEN frameless-2\t" + page_file + "\tFrameless window 2\t380x260\t0\t\t0\t\t\t\t460\t380\t\t\tmain"},
      {"transparent",
       "WINOPEN transparent-3\t" + page_file + "\tTransparent window 3\t380x260\t0\t\t1\t\t\t\t860\t380\t\t\tmain"},
  };
  // The number in the id counts across kinds, so the second window is frameless-2 and not
  // frameless-1. The horizontal positions 60, 460 and 860 are 400 apart, which leaves a gap of 20
  // between windows 380 wide.
  for (const auto& c : cases) {
    auto a = app.handle("windows.open", *Json::parse(std::string(R"({"kind":")") + c.kind + "\"}"));
    EXPECT_EQ(a.status, 0) << c.kind;
    EXPECT_EQ(app.take_outgoing(), std::vector<std::string>{c.line});
  }
  // The fields of WINOPEN are separated by TABs, so a kind containing one could add fields of its
  // own. The list checked next shows that the refused call left no entry behind.
  EXPECT_EQ(app.handle("windows.open", *Json::parse(R"({"kind":"x\tmain"})")).status, 1);
  EXPECT_EQ(app.handle("windows.list", Json()).value.dump(), R"(["framed-1","frameless-2","transparent-3"])");

  // Only windows this backend opened can be closed or dragged.
  for (const char* id : {"main", "", "nosuch", "framed-1\nQUIT"}) {
    Json p = Json::object();
    p.set("id", id);
    EXPECT_EQ(app.handle("windows.close", p).status, 1) << id;
    EXPECT_EQ(app.handle("windows.drag", p).status, 1) << id;
  }
  EXPECT_TRUE(app.take_outgoing().empty());
  EXPECT_EQ(app.handle("windows.close", *Json::parse(R"({"id":"framed-1"})")).status, 0);
  EXPECT_EQ(app.handle("windows.drag", *Json::parse(R"({"id":"frameless-2"})")).status, 0);
  EXPECT_EQ(app.take_outgoing(), (std::vector<std::string>{"WINCLOSE framed-1", "DRAGWIN@frameless-2"}));

  // The pages in those windows say hello too; the main page did not reload.
  auto hello = "[" + velmor::peer::json_string(R"({"method":"client.hello","params":null})") + ",\"file://\"]";
  // The part of the call id before the colon names the window the call came from, which is how
  // this hello is told apart from one sent by the main page.
  app.answer_call("frameless-2:1", hello);
  EXPECT_EQ(out.str().find("page reloaded"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("window frameless-2 loaded"), std::string::npos) << out.str();

  app.on_event("WINCLOSED framed-1");
  auto lines = app.take_outgoing();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(R"(EVAL window.__emit({"event":"window-closed","data":{"id":"framed-1","at":)"))
      << lines[0];
  // The ids of the remaining windows stay as they were; they are not renumbered.
  EXPECT_EQ(app.handle("windows.list", Json()).value.dump(), R"(["frameless-2","transparent-3"])");
}

TEST(DemoPrintable, ControlCharactersAreShownNotSent) {
  EXPECT_EQ(demo::printable("a\nb\tc\x1b[31m\x7f\xc2\x9b" "\xc3\xa9"), "a\\nb\\tc\\x1b[31m\\x7f\\u009b\xc3\xa9");
}

TEST_F(DemoApp, MenusTrayAndHotkeyReportToThePage) {
  demo::DemoBackend& app = *backend;
  // Runs before any client.hello: these lines address the launcher and do not wait for a page.
  app.set_up_input();
  auto setup = app.take_outgoing();
  ASSERT_FALSE(setup.empty());
  EXPECT_EQ(setup.front(), "MENUBEGIN");
  // Every block is closed, and the hotkey is asked for last.
  for (auto [begin, end] : {std::pair("MENUBEGIN", "MENUEND"), {"CTXBEGIN", "CTXEND"}, {"TRAYBEGIN", "TRAYEND"}}) {
    auto b = std::find_if(setup.begin(), setup.end(), [&](auto& l) { return l.starts_with(begin); });
    auto e = std::find(setup.begin(), setup.end(), std::string(end));
    EXPECT_TRUE(b != setup.end() && e != setup.end() && b < e) << begin;
  }
  ASSERT_TRUE(setup.back().starts_with("HKREG q1 demo.hotkey\t")) << setup.back();

  app.handle("client.hello", Json());
  // Answers the HKREG request, whose id was q1, and so tells the page whether the hotkey was
  // granted.
  app.on_event(R"(GOT q1 {"ok":true})");
  app.on_event("MENU view.ping");
  app.on_event("CTX ctx.hello");
  app.on_event("HOTKEY demo.hotkey");
  app.on_event("TRAY tray.quit");
  auto lines = app.take_outgoing();
  // Six lines come from five inputs because tray.quit also sends QUIT to the launcher. The sixth
  // line is counted but its text is not compared.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[0].starts_with(R"(EVAL window.__emit({"event":"input","data":{"combo":"ctrl+alt+v","ok":true})"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"(EVAL window.__emit({"event":"input","data":{"kind":"menu","id":"view.ping")"));
  EXPECT_TRUE(lines[2].starts_with(R"(EVAL window.__emit({"event":"input","data":{"kind":"context")"));
  EXPECT_TRUE(lines[3].starts_with(R"(EVAL window.__emit({"event":"input","data":{"kind":"hotkey")"));
  EXPECT_EQ(lines[4], "QUIT");
  auto state = app.handle("input.state", Json()).value;
  EXPECT_TRUE(state["hotkey"]["ok"].as_bool());
  EXPECT_EQ(state["recent"][0]["id"].as_string(), "tray.quit");
  // The newest entry comes first. The menu, context, hotkey and tray inputs make four; the answer
  // to the hotkey request is not among them.
  EXPECT_EQ(state["recent"].size(), 4u);
}

TEST_F(DemoApp, DesktopCallsBecomeLauncherRequestsAndTheirAnswersSettleThem) {
  demo::DemoBackend& app = *backend;
  app.handle("client.hello", Json());
  app.take_outgoing();
  // The result is empty when the answer is to come later, and holds a value when the call is
  // settled at once.
  auto call = [&](const std::string& id, const std::string& method, const std::string& params) {
    std::string payload = R"({"method":")" + method + R"(","params":)" + params + "}";
    return app.answer_call(id, "[" + velmor::peer::json_string(payload) + ",\"file://\"]");
  };

  // Dialogs are settled by the launcher: no RET, a DLG with the call's id,
  // its fields kept free of TABs and line breaks.
  EXPECT_FALSE(call("c1", "dialog.confirm", R"({"message":"Delete\tit?","detail":"two\nlines","ok":"Delete & close"})"));
  EXPECT_FALSE(call("c2", "dialog.saveFile", R"({"types":["md","txt"],"name":"notes"})"));
  // The TAB and the line break inside the texts have become spaces, since a TAB would start a new
  // field. The omitted cancel label leaves an empty last field, so the number of fields stays the
  // same.
  EXPECT_EQ(app.take_outgoing(),
            (std::vector<std::string>{"DLG c1 confirm\tDelete it?\ttwo lines\tDelete & close\t", "DLG c2 save\tmd,txt\tnotes"}));

  // Requests with answers: asked with a query id, settled by the GOT.
  EXPECT_FALSE(call("c3", "shell.reveal", R"({"path":"/tmp/a\tb"})"));
  auto asked = app.take_outgoing();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].rfind("SHELL q", 0), 0u) << asked[0];
  // Takes the id between "SHELL " (six characters) and the next space, so "SHELL q1 reveal" would
  // give "q1" and the test does not depend on the actual number.
  std::string q = asked[0].substr(6, asked[0].find(' ', 6) - 6);
  // Unlike the dialog texts, a path must arrive unaltered, so its TAB is escaped as backslash and
  // t and not replaced by a space.
  EXPECT_EQ(asked[0], "SHELL " + q + " reveal\t/tmp/a\\tb");
  app.on_event("GOT " + q + R"( {"ok":true})");
  app.on_event("GOT " + q + R"( {"ok":true})");  // once only
  EXPECT_EQ(app.take_outgoing(), (std::vector<std::string>{R"(RET c3 0 {"ok":true})"}));

  // A notification, and its action reaching the page with the reply unescaped.
  auto shown = call("c4", "notify", R"({"title":"T","body":"B","id":"n1","sound":true,"actions":[{"id":"a"}]})");
  // A notification is settled immediately; a later click on it arrives as a separate NOTIFYACTION
  // line and not as the answer to this call.
  ASSERT_TRUE(shown);
  EXPECT_EQ(app.take_outgoing(), (std::vector<std::string>{"NOTIFY n1\tT\tB\t\t1\t[{\"id\":\"a\"}]"}));
  app.on_event("NOTIFYACTION n1\ta\ttwo\\nlines");
  auto events = app.take_outgoing();
  ASSERT_EQ(events.size(), 1u);
  // The event line is escaped for the launcher, so it is unescaped before the search. What remains
  // is the JSON escape \n inside the reply, which the page's script turns into a real line break.
  EXPECT_NE(velmor::unescaped(events[0]).find(R"({"event":"notification-action","data":{"id":"n1","action":"a","reply":"two\nlines"}})"),
            std::string::npos)
      << events[0];
}
