// Diagnostics on standard error for the commands the launcher ignores or
// cannot carry out, under VELMOR_DEBUG (and its older name), and the
// command line's --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>

#include "desktop_services.h"
#include "e2e_util.h"

using namespace e2e;
using velmor::peer::Backend;

namespace {

const std::string kBlank = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/velm/blank.html";

// A faulty line and the diagnostic it must give: "launcher: " + why, then
// ": " and the line's first 80 bytes (why may hold a varying part, given
// as the text that must follow it).
struct Fault {
  std::string line;
  std::string why;
  std::string head;  // what the diagnostic ends with
};

const std::vector<Fault>& faults() {
  static const std::string long_line = "FOO " + std::string(100, 'x');
  static const std::vector<Fault> list = {
      {"FOO bar", "unknown command", "FOO bar"},
      {"get q5 clipboard", "unknown command (commands are upper case)", "get q5 clipboard"},
      {"GET q3", "missing fields", "GET q3"},
      {"GET q6 nosuch", "unknown query, answered null", "GET q6 nosuch"},
      {"RET nope 0 null", "RET for no pending call", "RET nope 0 null"},
      {"SIZE abc", "size not two numbers, read as 960 640", "SIZE abc"},
      {"TITLE@nowin T", "no window nowin", "TITLE@nowin T"},
      {"ITEM a\tA", "outside a menu, tray or context block", "ITEM a\\tA"},
      {"NAVR n999 allow", "NAVR for no open question (after its deadline, or an unknown token)", "NAVR n999 allow"},
      {"EVAL throw new Error('boom')", "the script threw: ", "EVAL throw new Error('boom')"},
      {"EVAL@w1 throw new Error('boom')", "the script threw: ", "EVAL@w1 throw new Error('boom')"},
      {"NOTIFY n1\tHello\tWorld", "NOTIFY: the notification server refused: ", "NOTIFY n1\\tHello\\tWorld"},
      {"POWER q7 on", "POWER: logind refused Inhibit: ", "POWER q7 on"},
      {long_line, "unknown command", long_line.substr(0, 80) + "..."},
      {"TRAYEND", "TRAYEND: no status-notifier host and no XEmbed tray: the icon is not shown", "TRAYEND"},
  };
  return list;
}

// The stderr line of a fault, if there is one.
bool reported(const std::string& err, const Fault& f) {
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("launcher: " + f.why, 0) == 0 && l.size() >= f.head.size() + 2 &&
        l.compare(l.size() - f.head.size() - 2, std::string::npos, ": " + f.head) == 0)
      return true;
  }
  return false;
}

struct Outcome {
  std::vector<std::string> lines;  // what the backend received
  std::string err;
  std::chrono::milliseconds late{0};  // how long after the last line the last diagnostic came
};

// Sends every faulty line (a tray block where the TRAYEND one stands) on a
// private bus with no notification server, logind or tray host, and
// returns what came back over the socket and on standard error. `quiet`:
// the run has no diagnostics on; it waits that long for any to show up
// (as long as the run with them on needed for its last).
Outcome run_faults(const std::vector<std::pair<std::string, std::string>>& env,
                   std::optional<std::chrono::milliseconds> quiet = std::nullopt) {
  PrivateBus bus;
  auto o = launch(kBlank);
  o.unset_env = {"VELMOR_DEBUG", "VELMOR_LAUNCHER_DEBUG"};
  o.env = env;
  o.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.address());
  o.env.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  Backend b(o);
  EXPECT_TRUE(b.accept(20s));
  // A secondary window whose page has loaded (its page library calls).
  EXPECT_TRUE(b.send("WINOPEN w1\t" + kBlank + "\tW1\t400x300"));
  EXPECT_TRUE(b.wait_for("CALL w1:", 30s));
  for (const Fault& f : faults()) {
    if (f.line == "TRAYEND") {
      EXPECT_TRUE(b.send("TRAYBEGIN App\t\t\tTip"));
      EXPECT_TRUE(b.send("ITEM quit\tQuit"));
    }
    EXPECT_TRUE(b.send(f.line));
  }
  EXPECT_TRUE(b.send("OSA qend"));
  EXPECT_TRUE(b.wait_for("GOT qend ", 20s));
  Outcome r;
  const auto sent = std::chrono::steady_clock::now();
  if (!quiet) {
    // The replies of the D-Bus services and the tray's verdict come later.
    eventually([&] {
      return std::all_of(faults().begin(), faults().end(), [&](const Fault& f) { return reported(b.stderr_text(), f); });
    });
    r.late = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  } else {
    EXPECT_TRUE(never_within(*quiet, [&] {
      return std::any_of(faults().begin(), faults().end(), [&](const Fault& f) { return reported(b.stderr_text(), f); });
    })) << b.stderr_text();
  }
  EXPECT_TRUE(b.send("OSA qend2"));
  EXPECT_TRUE(b.wait_for("GOT qend2 ", 20s));
  // Events of the desktop itself (theme, geometry, focus, navigation)
  // come when they come, and so do the page library's own calls, whose ids
  // are new in every run; everything else is what the lines caused, in order.
  std::vector<std::string> calls;
  for (const std::string& l : b.history()) {
    if (l.rfind("SYS ", 0) == 0 || l.rfind("WIN", 0) == 0 || l.rfind("NAV ", 0) == 0) continue;
    if (l.rfind("CALL ", 0) == 0) {
      calls.push_back("CALL * " + l.substr(std::min(l.size(), l.find(' ', 5) + 1)));
      continue;
    }
    r.lines.push_back(l);
  }
  std::sort(calls.begin(), calls.end());
  r.lines.insert(r.lines.end(), calls.begin(), calls.end());
  r.err = b.stderr_text();
  b.send("QUIT");
  b.wait_exit(10s);
  return r;
}

}  // namespace

TEST(Diagnostics, EachFaultNamedOnStandardErrorAndTheWireUnchanged) {
  const Outcome debug = run_faults({{"VELMOR_DEBUG", "1"}});
  const Outcome alias = run_faults({{"VELMOR_LAUNCHER_DEBUG", "1"}});
  // Without debugging on, nothing comes in twice the time the slower run
  // with it on needed for its last diagnostic.
  const Outcome quiet = run_faults({}, 2 * std::max({debug.late, alias.late, 500ms}));

  for (const Fault& f : faults()) {
    EXPECT_FALSE(reported(quiet.err, f)) << f.line << "\n" << quiet.err;
    EXPECT_TRUE(reported(debug.err, f)) << f.line << "\n" << debug.err;
    EXPECT_TRUE(reported(alias.err, f)) << f.line << "\n" << alias.err;
  }
  EXPECT_EQ(debug.lines, quiet.lines);
  EXPECT_EQ(alias.lines, quiet.lines);
  // The replies that are part of the wire are there in every run.
  EXPECT_NE(std::find(quiet.lines.begin(), quiet.lines.end(), "GOT q6 null"), quiet.lines.end());
}

TEST(CommandLine, HelpAndVersionOnStandardOutputExitZero) {
  for (const char* arg : {"--help", "-h", "--version"}) {
    Result r = run_launcher({arg});
    EXPECT_EQ(r.code, 0) << arg;
    EXPECT_EQ(r.err, "") << arg;
  }
  const std::string exe = VELMOR_LAUNCHER_PATH;
  std::string help = sh("'" + exe + "' --help");
  for (const char* text : {"--open SOCKET APP [TARGET]", "--handoff SOCKET PAYLOAD", "--spawn PROGRAM",
                           "--run PROGRAM", "--embed-icon EXE PNG", "VELMOR_DEBUG", "docs/"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  EXPECT_EQ(sh("'" + exe + "' --version").rfind("velmor-launcher ", 0), 0u);

  Result unknown = run_launcher({"--nope"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err.rfind("usage: " + exe + " <html-file-or-url> <pipe-name>", 0), 0u) << unknown.err;
}
