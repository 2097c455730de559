// NOTIFY against a notification server speaking
// org.freedesktop.Notifications on a private session bus, and the
// application's desktop file that its desktop-entry hint names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_util.h"
#include "launcher/text.h"
#include "test_services.h"
#include "velmor/json.h"

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;

namespace {

struct Shown {
  std::string server_id;
  Json n;
};

Shown next_notify(TestServices& s) {
  auto line = s.next("notify");
  EXPECT_TRUE(line) << "no Notify call";
  if (!line) return {};
  auto sp = line->find(' ');
  auto j = Json::parse(line->substr(sp + 1));
  EXPECT_TRUE(j) << *line;
  return {line->substr(0, sp), j ? *j : Json()};
}

std::vector<std::string> strings(const Json& array) {
  std::vector<std::string> out;
  for (const auto& v : array.as_array()) out.push_back(v.as_string());
  return out;
}

Backend launcher(const PrivateBus& bus, const std::string& title) {
  auto o = launch();
  o.extra_args = {title};
  o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  return Backend(o);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A round trip through the UI loop: LOGIN without its argument is answered
// as it is read.
bool round_trip(Backend& b, const std::string& tag) {
  return b.send("LOGIN " + tag) && b.wait_for("GOT " + tag + " ", 10s).has_value();
}

const char* kActions =
    R"([{"id":"open","title":"Open & see"},)"
    R"({"id":"r","title":"R\u00e9pondre","reply":true,"placeholder":"Say \"hi\""},)"
    R"({"title":"no id"},{"id":"r2","title":7,"reply": true}])";

}  // namespace

TEST(Notify, ButtonsReplyAndClicksWithAFullServer) {
  PrivateBus bus;
  TestServices server(bus.address(), {"--notifications", "actions,inline-reply,body-markup,sound"});
  Backend b = launcher(bus, "Caf\xC3\xA9 & Co");
  ASSERT_TRUE(b.send("NOTIFY n1\tBuild <done>\tAll <b>good</b> & well\tnightly\t1\t" + velmor::wire_escaped(kActions)));
  Shown s = next_notify(server);
  EXPECT_EQ(s.n["app"].as_string(), "Caf\xC3\xA9 & Co");
  EXPECT_EQ(s.n["summary"].as_string(), "Build <done>");
  // The server reads markup in the body: the text stays text.
  EXPECT_EQ(s.n["body"].as_string(), "All &lt;b&gt;good&lt;/b&gt; &amp; well\nnightly");
  // One reply field (the first reply action's, its \u-escaped title
  // decoded); the other reply action and the object without an id: a plain
  // button and nothing.
  EXPECT_EQ(strings(s.n["actions"]), (std::vector<std::string>{"default", "", "action:open", "Open & see",
                                                                "inline-reply", "R\xC3\xA9pondre", "action:r2", "r2"}));
  EXPECT_EQ(s.n["hints"]["x-kde-reply-placeholder-text"].as_string(), "Say \"hi\"");
  EXPECT_EQ(s.n["hints"]["desktop-entry"].as_string(), "velmor.CafCo");
  EXPECT_EQ(s.n["hints"]["sound-name"].as_string(), "message-new-instant");
  EXPECT_FALSE(s.n["hints"].contains("suppress-sound"));

  // A look-alike signal from a peer that is not the server is ignored ...
  ASSERT_TRUE(server.run("spoof " + s.server_id + " action:open"));
  // ... so the first event is the server's own.
  ASSERT_TRUE(server.run("invoke " + s.server_id + " default"));
  EXPECT_EQ(b.wait_for("NOTIFY", 10s), "NOTIFYCLICK n1");
  ASSERT_TRUE(server.run("invoke " + s.server_id + " action:open"));
  EXPECT_EQ(b.wait_for("NOTIFY", 10s), "NOTIFYACTION n1\topen\t");
  ASSERT_TRUE(server.run("reply " + s.server_id + " two\\nlines \\\\ and\\ttab"));
  EXPECT_EQ(b.wait_for("NOTIFY", 10s), "NOTIFYACTION n1\tr\ttwo\\nlines \\\\ and\\ttab");
  // The reply field's own button only opens the field.
  ASSERT_TRUE(server.run("invoke " + s.server_id + " inline-reply"));
  ASSERT_TRUE(round_trip(b, "ping"));

  // An unknown notification id reports nothing; a second one reports its own id.
  ASSERT_TRUE(b.send("NOTIFY n2"));
  Shown s2 = next_notify(server);
  EXPECT_EQ(s2.n["summary"].as_string(), "");
  EXPECT_EQ(s2.n["body"].as_string(), "");
  EXPECT_EQ(strings(s2.n["actions"]), (std::vector<std::string>{"default", ""}));
  EXPECT_TRUE(s2.n["hints"]["suppress-sound"].as_bool());
  ASSERT_TRUE(server.run("invoke 999 default"));
  ASSERT_TRUE(server.run("invoke " + s2.server_id + " action:"));
  EXPECT_EQ(b.wait_for("NOTIFY", 10s), "NOTIFYACTION n2\t\t");
  ASSERT_TRUE(server.run("invoke " + s.server_id + " default"));
  EXPECT_EQ(b.wait_for("NOTIFY", 10s), "NOTIFYCLICK n1");

  // The desktop file the hint names, written at the first notification.
  std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/applications/velmor.CafCo.desktop";
  std::string text = read_file(file);
  EXPECT_NE(text.find("Name=Caf\xC3\xA9 & Co\n"), std::string::npos) << text;
  EXPECT_NE(text.find("StartupWMClass=velmor.CafCo\n"), std::string::npos) << text;
  EXPECT_EQ(sh("desktop-file-validate '" + file + "' 2>&1; echo rc=$?"), "rc=0");
}

TEST(Notify, AServerWithoutActionsOrReplies) {
  PrivateBus bus;
  TestServices server(bus.address(), {"--notifications", "-"});
  Backend b = launcher(bus, "Plain");
  ASSERT_TRUE(b.send("NOTIFY p1\tT\t<b>\t\t0\t" + velmor::wire_escaped(kActions)));
  Shown s = next_notify(server);
  // No markup: the body goes as written; no actions to offer.
  EXPECT_EQ(s.n["body"].as_string(), "<b>");
  EXPECT_TRUE(s.n["actions"].as_array().empty());
  EXPECT_FALSE(s.n["hints"].contains("x-kde-reply-placeholder-text"));
  // A server without sounds: the launcher plays the notification's sound
  // itself (into the session's sound server, when there is one).
  if (std::system("pactl info >/dev/null 2>&1") == 0) {
    ASSERT_TRUE(b.send("NOTIFY p3\tT\t\t\t1\t"));
    next_notify(server);
    std::string pid = "application.process.id = \"" + std::to_string(b.pid()) + "\"";
    EXPECT_TRUE(eventually([&] { return sh("pactl list sink-inputs").find(pid) != std::string::npos; }, 5s));
  }
  // Action lists that are not JSON at all, or hold no ids, are no trouble.
  for (const char* bad : {"not json", "[{\"title\":\"x\"}]", "{{{", "}\"", "[{\"id\":7}]"}) {
    ASSERT_TRUE(b.send("NOTIFY p2\tT\t\t\t0\t" + velmor::wire_escaped(bad)));
    EXPECT_TRUE(strings(next_notify(server).n["actions"]).empty()) << bad;
  }
}

TEST(Notify, AbsentOrFailingServer) {
  {
    PrivateBus bus;
    TestServices server(bus.address(), {"--notifications", "actions", "--notify-error"});
    Backend b = launcher(bus, "Refused");
    ASSERT_TRUE(b.send("NOTIFY e1\tT\tB\t\t1\t[{\"id\":\"a\"}]"));
    ASSERT_TRUE(round_trip(b, "ping"));
    ASSERT_TRUE(b.send("QUIT"));
    EXPECT_EQ(b.wait_exit(20s), 0);
  }
  PrivateBus bus;
  Backend b = launcher(bus, "Alone");
  ASSERT_TRUE(b.send("NOTIFY a1\tT\tB\t\t1\t"));
  ASSERT_TRUE(b.send("NOTIFY a2\tT"));
  ASSERT_TRUE(round_trip(b, "ping"));
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(20s), 0);
  for (const auto& line : b.history()) EXPECT_NE(line.substr(0, 6), "NOTIFY") << line;
}

TEST(Identity, WindowClassAndTheDesktopFileAtStartUp) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xprop reads the window's WM_CLASS");
  std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications/";
  std::string exe = "/opt/Id App/bin/id-app";
  {
    // Without VELMOR_APP_EXE start-up writes no desktop file.
    PrivateBus bus;
    Backend b = launcher(bus, "Id One");
    ASSERT_TRUE(round_trip(b, "ping"));
    EXPECT_EQ(read_file(apps + "velmor.IdOne.desktop"), "");
    std::string win;
    eventually([&] { return !(win = sh("xdotool search --name '^Id One$' 2>/dev/null | head -n 1")).empty(); });
    ASSERT_FALSE(win.empty());
    EXPECT_EQ(sh("xprop -id " + win + " WM_CLASS"), R"(WM_CLASS(STRING) = "velmor-launcher", "velmor.IdOne")");
  }
  PrivateBus bus;
  auto o = launch();
  o.extra_args = {"Id Two"};
  o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"VELMOR_APP_EXE", exe}};
  Backend b(o);
  ASSERT_TRUE(round_trip(b, "ping"));
  std::string file = apps + "velmor.IdTwo.desktop";
  std::string text = read_file(file);
  EXPECT_NE(text.find("Exec=\"/opt/Id App/bin/id-app\"\n"), std::string::npos) << text;
  EXPECT_EQ(sh("desktop-file-validate '" + file + "' 2>&1; echo rc=$?"), "rc=0");
  // The same identity again leaves the file alone.
  struct stat before{}, after{};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(20s), 0);
  Backend again(o);
  ASSERT_TRUE(round_trip(again, "ping"));
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}
