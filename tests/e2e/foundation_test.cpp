// Start-up modes, the transport and the dispatcher against the real binary.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e_util.h"

using namespace e2e;
using velmor::peer::Backend;

// Zero arguments and a lone page both fall short of the two required ones, page and pipe name, so
// both cases expect the same text and exit code 1.
TEST(Startup, UsageAndExitOne) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"page"}}) {
    Result r = run_launcher(args);
    EXPECT_EQ(r.code, 1);
    std::string exe = VELMOR_LAUNCHER_PATH;
    EXPECT_EQ(r.err, "usage: " + exe + " <html-file-or-url> <pipe-name> [title] [WxH] [version]\n       " + exe +
                         " --embed-icon <exe> <png>\n");
  }
}

TEST(Startup, NoDisplayExitsThreeBeforeTouchingTheSocket) {
  auto o = launch();
  // Both variables go, since GTK can open a window through either X11 or Wayland.
  o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  Backend b(o);
  auto code = b.wait_exit(20s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 3);
  // Asked after the process has ended, so a zero wait is enough: a connection it had made would
  // already be queued.
  EXPECT_FALSE(b.accept(0ms));
  EXPECT_EQ(b.stderr_text(),
            "velmor: cannot create the webview window: this process has no visible window station "
            "(service/CI/sandbox session?).\nvelmor: the app code is likely fine; run from an interactive "
            "desktop session.\n");
}

TEST(Startup, CannotConnectAfterItsAttempts) {
  auto o = launch();
  o.create_socket = false;
  Backend b(o);
  // The clock starts once the backend is built, so part of the launcher's retrying may already be
  // over. Fifty attempts 100 ms apart take about 4.9 s, and the 4 s bound below leaves room for
  // that lost start.
  auto t0 = std::chrono::steady_clock::now();
  auto code = b.wait_exit(30s);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_GE(took, 4s);  // 50 attempts, 100 ms apart
  // The reason is the last attempt's: nothing at that path.
  EXPECT_EQ(b.stderr_text(), "launcher: cannot connect to " + b.socket_path() + ": No such file or directory\n");
}

TEST(Startup, GreetingCarriesTheTokenOnlyWhenSet) {
  {
    auto o = launch();
    o.token = "s3cret-token";
    Backend b(o);
    EXPECT_EQ(b.next_event(20s), "HELLO s3cret-token");
  }
  // An empty token and one of 128 characters are expected to behave alike: no HELLO line, so the
  // theme event comes first.
  for (std::string token : {std::string(), std::string(128, 't')}) {
    auto o = launch();
    o.token = token;
    Backend b(o);
    auto first = b.next_event(20s);
    ASSERT_TRUE(first);
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_TRUE(first->rfind("SYS theme ", 0) == 0) << *first;
  }
}


// The reply repeats the id from the command, for example q8 from "OCR q8 img.png". The AI commands
// carry it after their verb, so "AI available q3" answers to q3.
TEST(Dispatcher, ImmediateReplies) {
  Backend b(launch());
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));
  struct Case { const char* cmd; const char* reply; } cases[] = {
      {"OSA q7", R"(GOT q7 {"ok":false,"error":"unsupported on windows"})"},
      {"OCR q8 img.png", R"(GOT q8 {"ok":false,"error":"unsupported on windows"})"},
      {"RECORD r1", R"(GOT r1 {"ok":false,"error":"unsupported on windows"})"},
      {"WINCTRL w1 left", R"(GOT w1 {"ok":false,"error":"unsupported on windows"})"},
      {"PICKCOLOR c1", R"(GOT c1 {"ok":false,"error":"unsupported on windows"})"},
      {"SPOTLIGHT s1 x", R"(GOT s1 {"ok":false,"error":"unsupported on windows"})"},
      {"AI available q3", R"(GOT q3 {"status":"unsupported"})"},
      {"AI summarize q4 x", R"(GOT q4 {"ok":false,"error":"not built in"})"},
      {"LOGIN q9", R"(GOT q9 {"status":"unsupported"})"},
      {"AUDIOTAP t1 mic", R"(GOT t1 {"ok":false,"code":"unsupported","message":"unknown audioTap scope"})"},
      {"AUDIOTAP t2", R"(GOT t2 {"ok":false,"code":"unsupported","message":"unknown audioTap scope"})"},
  };
  // Commands go out one at a time and the reply is read before the next is sent, so a wrong or
  // missing reply is reported against its own command.
  for (auto& c : cases) {
    ASSERT_TRUE(b.send(c.cmd));
    EXPECT_EQ(b.wait_for("GOT ", 10s), c.reply) << c.cmd;  // past any window event
  }
}

TEST(Transport, PipelockRestrictsTheSocketToItsOwner) {
  Backend b(launch());
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));
  // Opens the mode wide first, so that the 0600 found at the end can only come from PIPELOCK.
  ASSERT_EQ(::chmod(b.socket_path().c_str(), 0777), 0);
  ASSERT_TRUE(b.send("PIPELOCK " + b.socket_path()));
  ASSERT_TRUE(b.send("PIPELOCK " + b.dir() + "/missing"));
  ASSERT_TRUE(b.send("PIPELOCK " + b.dir()));  // a folder, not a socket
  ASSERT_TRUE(b.send("OSA q1"));               // PIPELOCK runs before later lines
  // The reply to q1 shows that the three PIPELOCK lines before it were handled, so the mode and
  // the error text can be read without a delay.
  ASSERT_TRUE(b.wait_for("GOT q1", 10s));
  struct stat st {};
  ASSERT_EQ(::stat(b.socket_path().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string err = b.stderr_text();
  // The numbers in brackets are Linux errno values: 2 is ENOENT for the absent path, 88 is
  // ENOTSOCK for the folder.
  EXPECT_NE(err.find("launcher: PIPELOCK " + b.dir() + "/missing failed (2)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("launcher: PIPELOCK " + b.dir() + " failed (88)\n"), std::string::npos) << err;
}

TEST(Shutdown, QuitAndEndOfStreamExitZero) {
  {
    Backend b(launch());
    ASSERT_TRUE(b.wait_for("SYS theme", 20s));
    ASSERT_TRUE(b.send("QUIT"));
    // wait_exit gives an optional, and an empty one never equals 0, so a launcher that keeps
    // running fails here too.
    EXPECT_EQ(b.wait_exit(20s), 0);
  }
  {
    Backend b(launch());
    ASSERT_TRUE(b.wait_for("SYS theme", 20s));
    b.send_raw("OSA q5");  // closes mid-line: no reply, no crash
    b.close_socket();
    EXPECT_EQ(b.wait_exit(20s), 0);
  }
}

TEST(BadInput, NoLineLostOrMerged) {
  Backend b(launch());
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));
  // A line of 6 MiB plus its seven-character prefix, which has to be consumed whole before q2 can
  // be recognised.
  std::string huge = "OSA q1 " + std::string(6 << 20, 'x');
  ASSERT_TRUE(b.send(huge));
  // One command split over two writes; the next write holds the reverse, several lines at once.
  ASSERT_TRUE(b.send_raw("OS"));
  ASSERT_TRUE(b.send_raw("A q2\n"));
  ASSERT_TRUE(b.send_raw("OSA q3\nOSA q4\nQUIT\r\nOSA q5\r\n"));
  // The length is given because a plain C string would end at the NUL: 6 characters, the NUL and 4
  // more make 11.
  ASSERT_TRUE(b.send(std::string("OSA q6\0tail", 11)));
  ASSERT_TRUE(b.send("OSA q\xff\xfe"));
  ASSERT_TRUE(b.send("\xff\xfe\x00garbage"));
  ASSERT_TRUE(b.send("EVAL"));
  // An ordinary command last: its reply shows that the odd lines before it did not stop the
  // reader.
  ASSERT_TRUE(b.send("OSA q7"));
  // "OSA q5\r" is answered to the id "q5\r", and the writer drops a line with a
  // raw carriage return, so q5 gets no reply at all. Window events may come
  // in between the replies.
  const std::string tail = R"( {"ok":false,"error":"unsupported on windows"})";
  // The ids are awaited in sending order, so a lost, merged or reordered line makes a comparison
  // fail. The NUL and the bytes that are not UTF-8 must come back unchanged in the id.
  for (const std::string& id : std::vector<std::string>{"q1", "q2", "q3", "q4", std::string("q6\0tail", 7), "q\xff\xfe", "q7"})
    EXPECT_EQ(b.wait_for("GOT ", 20s), "GOT " + id + tail);
  // QUIT followed by a carriage return is not QUIT: still running.
  EXPECT_FALSE(b.wait_exit(200ms));
}

TEST(Startup, RelativePagePathNamesAFileUnderTheStartFolder) {
  char tmpl[] = "/tmp/velmor-rel-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl;
  ASSERT_EQ(::mkdir((dir + "/pages").c_str(), 0700), 0);
  FILE* f = std::fopen((dir + "/pages/rel.html").c_str(), "w");
  ASSERT_TRUE(f);
  // The page reports its own address, which shows how the launcher resolved the relative path.
  std::fputs("<script>window.velm.api.call('rel.loaded', {href: location.href})</script>", f);
  std::fclose(f);

  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  // The launcher inherits the current folder when it is started, so the change surrounds the
  // backend's construction and is undone at once for the rest of the test process.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  Backend b(launch("pages/rel.html"));
  ASSERT_EQ(::chdir(old), 0);
  auto call = b.wait_for([](std::string_view l) { return l.find("rel.loaded") != std::string_view::npos; }, 30s);
  ASSERT_TRUE(call);
  EXPECT_NE(call->find("file://" + dir + "/pages/rel.html"), std::string::npos) << *call;
  b.send("QUIT");
  EXPECT_EQ(b.wait_exit(20s), 0);
  // rmdir removes empty folders only, hence the order: file, inner folder, outer folder.
  std::remove((dir + "/pages/rel.html").c_str());
  ::rmdir((dir + "/pages").c_str());
  ::rmdir(dir.c_str());
}
