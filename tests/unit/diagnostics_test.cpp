// What the launcher says on standard error about the commands it ignores or
// reads with defaults, the help and version modes, and where it looks for
// the files installed beside it.
#include <gtest/gtest.h>

#include "launcher/commands.h"
#include "launcher/locations.h"
#include "launcher/modes.h"
#include "launcher/text.h"

using namespace velmor;

namespace {

// Runs `before` (to open a block), then `line`, and says why it was ignored
// ("" when the table took it).
std::string why(const std::vector<std::string>& before, const std::string& line) {
  // Each call builds its own parser, so a block opened for one case cannot still be open in the
  // next. Only the parser's state matters from the `before` lines; their results are dropped and
  // `c` is overwritten.
  CommandParser p;
  Command c;
  for (const auto& b : before) p.parse(b, c);
  if (p.parse(line, c) != Cmd::none) return "";
  // The reason is asked of the same parser that refused the line, because it depends on the open
  // block: "MENU File" is refused after TRAYBEGIN but taken after MENUBEGIN.
  return p.why_ignored(line, c);
}

// Parses `line` and returns what was read with a default or dropped, "" when nothing was. A
// refused line gives "(ignored)" instead, so a row expecting "" cannot pass merely because the
// table did not take its line.
std::string faults(const std::string& line) {
  CommandParser p;
  Command c;
  // parse_in_place wants a writable buffer, so the const line is copied. The same copy is then
  // passed to read_with_faults and has to live until that call is done.
  std::string copy = line;
  if (p.parse_in_place(copy.data(), copy.size(), c) == Cmd::none) return "(ignored)";
  return CommandParser::read_with_faults(std::string_view(copy), c);
}

}  // namespace

// Expected reasons are compared whole, so rewording a message breaks its row. The rows also
// separate near misses: a known command in lower case or with a trailing carriage return gets a
// hint that plain "FOO bar" does not.
TEST(Diagnostics, WhyALineIsIgnored) {
  struct Case {
    std::vector<std::string> before;
    std::string line, why;
  } cases[] = {
      {{}, "FOO bar", "unknown command"},
      {{}, "get q5 clipboard", "unknown command (commands are upper case)"},
      {{}, "GET q3", "missing fields"},  // the query's space is required
      {{}, "GET", "missing fields"},
      {{}, "EVAL", "missing fields"},
      {{}, "EVAL@w1", "missing fields"},
      {{}, "PDF@w1 q1", "missing fields"},
      {{}, "HKREG h1 onlyone", "missing fields"},
      {{}, "QUIT now", "unexpected arguments"},
      {{}, "QUIT\r", "unknown command (the line ends with a carriage return)"},
      {{}, "", "empty line"},
      {{}, "ITEM a\tA", "outside a menu, tray or context block"},
      {{}, "SEP", "outside a menu, tray or context block"},
      {{}, "MENU File", "outside a menu block"},
      {{"TRAYBEGIN"}, "MENU File", "outside a menu block"},
      // Lines the table takes say nothing.
      {{}, "GET q1 screens", ""},
      {{"MENUBEGIN"}, "MENU File", ""},
      {{}, "RET nope 0 null", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(why(c.before, c.line), c.why) << c.line;
}

// A field left out takes its default silently, while one that is present but unreadable is
// reported. Digits at the front still count, so "ATTENTION 2x" reads as 2, and each number falls
// back alone: "SIZE@w 800 tall" keeps 800 and replaces only the height with 400.
TEST(Diagnostics, NumbersThatAreNotAndFieldsLeftOut) {
  // Fields are counted between tabs, and an id followed by a space is not one of them: "FIND f1
  // text\t1\t0\tx" has 4, whereas "NOTIFY n1\tT\tB\t\t0\tr\tx" counts n1 and the empty field and
  // has 7. In the WINOPEN rows the position is fields 11 and 12, so "extra" is the 16th.
  struct Case {
    std::string line, fault;
  } cases[] = {
      {"RET c1 x null", "status not a number, read as 0"},
      {"RET c1 -1 null", ""},
      {"SIZE abc", "size not two numbers, read as 960 640"},
      {"SIZE 800", ""},
      {"SIZE 800 600", ""},
      {"SIZE@w 800 tall", "size not two numbers, read as 800 400"},
      {"SIZE@w 640 480", ""},
      {"CLIPWATCH soon", "interval not a number, read as 0"},
      {"CLIPWATCH 500", ""},
      {"ATTENTION 2x", "count not a number, read as 2"},
      {"ATTENTION", ""},
      {"PROGRESS half", "value not a number, read as 0.000000"},
      {"PROGRESS 0.5", ""},
      {"PROGRESS", ""},
      {"AUDIOTAP q1 system\t0\tfast", "interval not a number, read as 0"},
      {"AUDIOTAP q1 system\t0\t80\tx", "4 fields, the last 1 ignored"},
      {"WINOPEN w1\tp.html\tT\t800by600", "size field not WxH"},
      {"WINOPEN w1\tp.html\tT\t800x600\t\t\t\t\t\t\tten\t20", "position field not a number"},
      {"WINOPEN w1\tp.html\tT\t800x600\t\t\t\t\t\t\t10\t20\t\t\t\textra", "16 fields, the last 1 ignored"},
      {"WINOPEN w1\tp.html", ""},
      {"NOTIFY n1\tT\tB\t\t0\tr\tx", "7 fields, the last 1 ignored"},
      {"NOTIFY n1\tT\tB", ""},
      {"CHROME@w a\tb\tc\td\te\tf\tg\th", "8 fields, the last 1 ignored"},
      {"MENUUPD@w a\tb\tc\td\te", "5 fields, the last 1 ignored"},
      {"MENUUPD a\tb\tc\td", ""},
      {"FIND f1 text\t1\t0\tx", "4 fields, the last 1 ignored"},
      {"TRAYBEGIN a\tb\tc\td\te\tf", "6 fields, the last 1 ignored"},
      {"EVAL 1+1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(faults(c.line), c.fault) << c.line;
}

TEST(Diagnostics, CommandHeadStaysOnOneLine) {
  EXPECT_EQ(command_head("GET q1 screens"), "GET q1 screens");
  // Tab, carriage return and other control bytes come out as visible escapes, which is what keeps
  // a logged command on one line.
  EXPECT_EQ(command_head("EVAL a\tb\rc\x01"), "EVAL a\\tb\\rc\\x01");
  // This makes 5 + 100 = 105 bytes, so the head keeps the first 80 and the dots stand for the
  // other 25.
  std::string long_line = "EVAL " + std::string(100, 'x');
  EXPECT_EQ(command_head(long_line), long_line.substr(0, 80) + "...");
  // Exactly 80 bytes is still within the limit and gets no dots.
  EXPECT_EQ(command_head(long_line.substr(0, 80)), long_line.substr(0, 80));
}

// Element 0 is the program name, so a flag counts as help or version here when it is the sole
// argument. An unknown flag on its own selects the usage mode.
TEST(CommandLine, HelpAndVersionExitZeroOthersKeepTheUsage) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(select_mode(V{"l", "--help"}), Mode::help);
  EXPECT_EQ(select_mode(V{"l", "-h"}), Mode::help);
  EXPECT_EQ(select_mode(V{"l", "--version"}), Mode::version);
  EXPECT_EQ(select_mode(V{"l", "--nope"}), Mode::usage);
  // With a second argument these are a page and a socket, as before.
  EXPECT_EQ(select_mode(V{"l", "--help", "/tmp/s"}), Mode::host);

  std::string help = help_text("velmor-launcher");
  for (const char* mode : {"--open SOCKET APP [TARGET]", "--handoff SOCKET PAYLOAD", "--spawn PROGRAM",
                           "--run PROGRAM", "--embed-icon EXE PNG", "PAGE SOCKET [TITLE] [WxH] [VERSION]"})
    EXPECT_NE(help.find(mode), std::string::npos) << mode;
  // The two spaces before and the one after tie the match to a whole name in the listing, so a
  // longer variable that begins with the same letters cannot satisfy it.
  for (const char* var : {"VELMOR_PIPE_TOKEN", "VELMOR_DEBUG", "VELMOR_LAUNCHER_DEBUG", "VELMOR_NO_MAIN_WINDOW",
                          "VELMOR_DEFER_SHOW", "VELMOR_ACTIVATION", "VELMOR_TRANSPARENT", "VELMOR_BROWSERACCEL",
                          "VELMOR_ICON", "VELMOR_UA", "VELMOR_INJECT", "VELMOR_DOWNLOADS", "VELMOR_POPUPS",
                          "VELMOR_APP_EXE", "VELMOR_WEBVIEW2_DATA", "VELMOR_TEST_AUTODLG", "VELMOR_TEST_SHARE_ROOT"})
    EXPECT_NE(help.find(std::string("  ") + var + " "), std::string::npos) << var;
  EXPECT_NE(help.find("docs/"), std::string::npos);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(version_text().rfind("velmor-launcher ", 0), 0u);
  EXPECT_EQ(version_text().back(), '\n');
}

// The order of the folders is part of the result: the one beside the executable comes first, the
// installed one second.
TEST(Locations, ExtensionBesideTheExecutableThenInstalled) {
  auto folders = extension_folders("/opt/x/bin/velmor-launcher");
  // This has to stop the test on failure, since the lines below index both entries.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], "/opt/x/bin/web-extensions");
  // The second path is built by going up from the executable's folder, and the ".." is left
  // unresolved. Only its start and a later part are checked, so the directories between them may
  // differ.
  EXPECT_EQ(folders[1].rfind("/opt/x/bin/../", 0), 0u) << folders[1];
  EXPECT_NE(folders[1].find("velmor/web-extensions"), std::string::npos) << folders[1];
  // For an executable in the root folder the join must not double the slash, as in
  // "//web-extensions".
  EXPECT_EQ(extension_folders("/velmor-launcher")[0], "/web-extensions");
}
