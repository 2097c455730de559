// SHELL, POWER, LOGIN and SOUND against the real thing: GIO's default
// handlers (a handler the test installs), the test home's trash, the test
// file manager, logind's inhibitor on a private system bus and the
// screensaver on a private session bus, autostart files checked with
// desktop-file-validate, and libcanberra playing into the session's
// PulseAudio null sink.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_util.h"
#include "test_services.h"

using namespace e2e;
using velmor::peer::Backend;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// GLib's file URI of a path: every byte but the unreserved and sub-delimiter
// ones percent-encoded.
std::string file_uri(const std::string& path) {
  static const std::string keep = "-._~!$&'()*+,;=:@/";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Sends "CMD q<n> ARGS" and returns what GOT q<n> carried; nullopt without one.
std::optional<std::string> ask(Backend& b, const std::string& cmd, int n, const std::string& args,
                               std::chrono::milliseconds timeout = 15s) {
  std::string id = "q" + std::to_string(n);
  if (!b.send(cmd + " " + id + " " + args)) return std::nullopt;
  auto got = b.wait_for("GOT " + id + " ", timeout);
  if (!got) return std::nullopt;
  return got->substr(5 + id.size());
}

Backend launcher(const std::string& title, std::vector<std::pair<std::string, std::string>> env = {}) {
  auto o = launch();
  o.extra_args = {title};
  o.env = std::move(env);
  return Backend(o);
}

const std::string kOk = R"({"ok":true})";

// A data and config home of the test's own whose default application for
// `mime_types` is a script that writes each argument it gets, one a line,
// to `out`: the launcher's GIO finds it, no other test sees it.
struct HandlerHome {
  TempDir tmp{"handler"};
  std::string dir = tmp.path, out = dir + "/handled";
  explicit HandlerHome(const std::vector<std::string>& mime_types) {
    std::string handler = dir + "/handler.sh";
    write_file(handler, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + out + "'\n");
    ::chmod(handler.c_str(), 0755);
    ::mkdir((dir + "/data").c_str(), 0700);
    ::mkdir((dir + "/data/applications").c_str(), 0700);
    ::mkdir((dir + "/config").c_str(), 0700);
    std::string types, defaults = "[Default Applications]\n";
    for (const auto& t : mime_types) {
      types += t + ";";
      defaults += t + "=velmor-test-handler.desktop\n";
    }
    write_file(dir + "/data/applications/velmor-test-handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + handler + " %u\nMimeType=" + types + "\n");
    write_file(dir + "/config/mimeapps.list", defaults);
  }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"XDG_DATA_HOME", dir + "/data"}, {"XDG_CONFIG_HOME", dir + "/config"}};
  }
  std::string handled() const { return read_file(out); }
};

}  // namespace

TEST(Shell, OpenGoesToTheDefaultHandlerAsOneArgument) {
  TempDir tmp("shell");
  const std::string& dir = tmp.path;
  ASSERT_FALSE(dir.empty());
  HandlerHome home({"x-scheme-handler/velmortest", "text/plain"});
  // A file whose name has spaces, quotes and a leading dash.
  std::string odd = dir + "/-rf 'q' \"x\".txt";
  write_file(odd, "text\n");

  Backend b = launcher("Shell", home.env());
  EXPECT_EQ(ask(b, "SHELL", 1, "open\tvelmortest://a b?c=\"d\"&e"), kOk);
  EXPECT_EQ(ask(b, "SHELL", 2, "open\t" + odd), kOk);
  ASSERT_TRUE(eventually([&] { return home.handled().find(".txt") != std::string::npos; }));
  // A local file reaches a handler that takes URIs as its path.
  EXPECT_EQ(home.handled(), "velmortest://a b?c=\"d\"&e\n" + odd + "\n");

  // What cannot be opened, and what must not be.
  struct Case {
    std::string target, reply;
  };
  const Case refused[] = {
      {dir + "/missing.txt", R"j({"ok":false,"error":"cannot open (2)"})j"},
      {"-rf", R"j({"ok":false,"error":"cannot open (2)"})j"},
      {"", R"j({"ok":false,"error":"cannot open (2)"})j"},
      {"javascript:alert(1)", R"j({"ok":false,"error":"cannot open (31)"})j"},
      {"JavaScript:alert(1)", R"j({"ok":false,"error":"cannot open (31)"})j"},
      {"nosuchscheme:thing", R"j({"ok":false,"error":"cannot open (31)"})j"},
  };
  int n = 10;
  for (const auto& c : refused) EXPECT_EQ(ask(b, "SHELL", ++n, "open\t" + c.target), c.reply) << c.target;
  EXPECT_EQ(ask(b, "SHELL", ++n, "Open\t" + odd), R"({"ok":false,"error":"unknown op"})");
  // None of them reaches the handler, which took the two above well within this.
  EXPECT_TRUE(never_within(500ms, [&] {
    std::string h = home.handled();
    return std::count(h.begin(), h.end(), '\n') > 2;
  }));
  std::string handled = home.handled();
  EXPECT_EQ(std::count(handled.begin(), handled.end(), '\n'), 2) << handled;
  // Without a space after the id: no answer (the next one comes first).
  ASSERT_TRUE(b.send("SHELL q30"));
  EXPECT_EQ(ask(b, "SHELL", 31, "nothing"), R"({"ok":false,"error":"unknown op"})");
}

TEST(Shell, RevealAndTrash) {
  PrivateBus bus;
  TestServices fm(bus.address(), {"--filemanager"});
  Backend b = launcher("Shell", {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  TempDir tmp("trash");
  const std::string& dir = tmp.path;
  // The trash of the test home is under XDG_DATA_HOME; files in /tmp may go
  // to a trash of their own file system, so this file lives in the home.
  std::string home_trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  std::string victim_dir = std::string(std::getenv("XDG_DATA_HOME")) + "/velmor-trash-test";
  ::mkdir(victim_dir.c_str(), 0700);
  std::string victim = victim_dir + "/-v 'old' \"notes\".txt";
  write_file(victim, "bye\n");

  EXPECT_EQ(ask(b, "SHELL", 1, "reveal\t" + victim), kOk);
  EXPECT_EQ(fm.next("showitems"), file_uri(victim));
  EXPECT_EQ(ask(b, "SHELL", 2, "reveal\t" + dir + "/missing"), R"({"ok":false,"error":"no such file"})");

  EXPECT_EQ(ask(b, "SHELL", 3, "trash\t" + victim), kOk);
  EXPECT_FALSE(exists(victim));
  std::string base = "-v 'old' \"notes\".txt";
  EXPECT_EQ(read_file(home_trash + "/files/" + base), "bye\n");
  std::string info = read_file(home_trash + "/info/" + base + ".trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
  EXPECT_EQ(ask(b, "SHELL", 4, "trash\t" + victim), R"({"ok":false,"error":"no such file"})");
  // An escaped target: \t in the wire text is a TAB in the file name.
  std::string tabbed = victim_dir + "/a\tb";
  write_file(tabbed, "x");
  EXPECT_EQ(ask(b, "SHELL", 5, "trash\t" + victim_dir + "/a\\tb"), kOk);
  EXPECT_FALSE(exists(tabbed));
}

TEST(Shell, RevealWithoutAFileManagerOpensTheFolder) {
  TempDir tmp("reveal");
  const std::string& dir = tmp.path;
  write_file(dir + "/f", "x");
  // Nothing owns FileManager1 on this bus; on the second there is no bus.
  PrivateBus bus;
  for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
    HandlerHome home({"inode/directory"});
    auto env = home.env();
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
    Backend b = launcher("Shell", env);
    EXPECT_EQ(ask(b, "SHELL", 1, "reveal\t" + dir + "/f"), kOk);
    EXPECT_TRUE(eventually([&] { return home.handled() == dir + "\n"; })) << home.handled();
    ASSERT_TRUE(b.send("QUIT"));
    EXPECT_EQ(b.wait_exit(20s), 0);
  }
}

TEST(Power, InhibitorsAreTakenAndReleased) {
  PrivateBus system, session;
  TestServices logind(session.address(), {"--logind", system.address()});
  TestServices saver(session.address(), {"--screensaver"});
  Backend b = launcher("Awake App", {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
                                     {"DBUS_SESSION_BUS_ADDRESS", session.address()}});
  EXPECT_EQ(ask(b, "POWER", 1, "on\t1"), kOk);
  auto inhibit = logind.next("inhibit");
  ASSERT_TRUE(inhibit);
  EXPECT_EQ(inhibit->substr(0, 21), "sleep:idle Awake App ");
  EXPECT_EQ(inhibit->substr(inhibit->size() - 6), " block");
  auto cookie = saver.next("ssinhibit");
  ASSERT_TRUE(cookie);
  std::string c = cookie->substr(0, cookie->find(' '));
  // The display is let go; the system stays awake.
  EXPECT_EQ(ask(b, "POWER", 2, "on"), kOk);
  EXPECT_EQ(saver.next("ssuninhibit"), c);
  EXPECT_FALSE(logind.next("released", 500ms));
  // Any other op releases, "ON" too.
  EXPECT_EQ(ask(b, "POWER", 3, "ON\t1"), kOk);
  EXPECT_EQ(logind.next("released"), "sleep:idle");
  // Held at exit: the descriptor closes with the process, and the
  // screensaver is told, not left to notice its peer go.
  EXPECT_EQ(ask(b, "POWER", 4, "on\t1"), kOk);
  ASSERT_TRUE(logind.next("inhibit"));
  auto cookie2 = saver.next("ssinhibit");
  ASSERT_TRUE(cookie2);
  ASSERT_TRUE(b.send("POWER q5"));  // no space after the id: no answer
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(20s), 0);
  EXPECT_EQ(logind.next("released"), "sleep:idle");
  EXPECT_EQ(saver.next("ssuninhibit"), cookie2->substr(0, cookie2->find(' ')));
  for (const auto& line : b.history()) EXPECT_NE(line.substr(0, 7), "GOT q5 ");
}

TEST(Power, WithoutLogindTheAnswerIsNo) {
  PrivateBus system, session;
  Backend b = launcher("Awake App", {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
                                     {"DBUS_SESSION_BUS_ADDRESS", session.address()}});
  EXPECT_EQ(ask(b, "POWER", 1, "on"), R"({"ok":false})");
  EXPECT_EQ(ask(b, "POWER", 2, "off"), kOk);
}

TEST(Login, AutostartFile) {
  std::string title = "My/App \xC3\xBC";
  std::string file = std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/velmor-My_App \xC3\xBC.desktop";
  std::remove(file.c_str());
  Backend b = launcher(title);
  std::string start = "/opt/My App/bin/my-app";
  struct Step {
    std::string args, status;
  };
  const Step steps[] = {
      {"get\t" + start, "disabled"},
      {"set 1\t" + start, "enabled"},
      {"get\t" + start, "enabled"},
      {"set 1\t" + start, "enabled"},  // again: still the one file
      {"frob\t" + start, "unsupported"},
      {"get\t/x/VLM.EXE", "unsupported"},
      {"set 1\tC:\\\\dev\\\\vlm.exe", "unsupported"},  // backslashes escaped on the wire
      {"get\t", "unsupported"},
  };
  int n = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(ask(b, "LOGIN", ++n, s.args), R"({"status":")" + s.status + "\"}") << s.args;
    if (n == 2) {
      std::string text = read_file(file);
      EXPECT_NE(text.find("Exec=\"/opt/My App/bin/my-app\"\n"), std::string::npos) << text;
      EXPECT_NE(text.find("Name=" + title + "\n"), std::string::npos) << text;
      EXPECT_EQ(sh("desktop-file-validate '" + file + "' 2>&1; echo rc=$?"), "rc=0");
    }
  }
  EXPECT_EQ(ask(b, "LOGIN", ++n, "set 0\t" + start), R"({"status":"disabled"})");
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(ask(b, "LOGIN", ++n, "get\t" + start), R"({"status":"disabled"})");
}

namespace {

bool pulse_answers() { return std::system("pactl info >/dev/null 2>&1") == 0; }

// A second of a 440 Hz tone as a WAV file.
void write_wav(const std::string& path) {
  const int rate = 16000, n = rate;
  std::string d;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) d += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](std::uint16_t v) { d += static_cast<char>(v); d += static_cast<char>(v >> 8); };
  d += "RIFF";
  u32(36 + n * 2);
  d += "WAVEfmt ";
  u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  d += "data";
  u32(n * 2);
  for (int i = 0; i < n; ++i) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
  std::ofstream(path, std::ios::binary) << d;
}

}  // namespace

TEST(Sound, EventSoundsFilesAndTheBeep) {
  Backend b = launcher("Sound");
  EXPECT_EQ(ask(b, "SOUND", 1, ""), kOk);  // the display's beep
  ASSERT_TRUE(b.send("SOUND"));             // no id: answered to the empty id
  EXPECT_EQ(b.wait_for("GOT  ", 10s), "GOT  " + kOk);
  if (!pulse_answers()) GTEST_SKIP() << "no PulseAudio server: playing is not checked";
  TempDir tmp("sound");
  const std::string& dir = tmp.path;
  write_wav(dir + "/tone.wav");
  EXPECT_EQ(ask(b, "SOUND", 2, dir + "/tone.wav"), kOk);
  // It plays into the null sink, as a stream of the launcher's.
  std::string pid = "application.process.id = \"" + std::to_string(b.pid()) + "\"";
  EXPECT_TRUE(eventually([&] { return sh("pactl list sink-inputs").find(pid) != std::string::npos; }));
  EXPECT_EQ(ask(b, "SOUND", 3, "SystemHand"), kOk);
  EXPECT_EQ(ask(b, "SOUND", 4, "dialog-information"), kOk);
  EXPECT_EQ(ask(b, "SOUND", 5, "NoSuchSoundAnywhere"), R"({"ok":false})");
  EXPECT_EQ(ask(b, "SOUND", 6, dir + "/missing.wav"), R"({"ok":false})");
}
