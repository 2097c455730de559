// The tray against the real launcher and a panel of the test's own
// (velmor-test-panel) on a private session bus: the StatusNotifierItem's
// properties and dbusmenu layout as a panel reads them, its clicks, the
// watcher going and coming back, and the XEmbed tray where no watcher runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include "desktop_services.h"
#include "desktop_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

// velmor-test-panel on the desktop and bus of the test, with the lines it
// sends on its own kept apart from the answers.
class Panel {
 public:
  Panel(const PrivateDesktop& desk, const PrivateBus& bus)
      : child_({VELMOR_TEST_PANEL_PATH}, {{"DISPLAY", desk.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}}) {
    if (child_.read_line() != "ready") throw std::runtime_error("velmor-test-panel did not start");
  }
  // The answer to a command ("ok ..." or "error ...").
  std::string run(const std::string& command) {
    child_.write_line(command);
    for (;;) {
      std::string l = child_.read_line();
      if (l.empty() || l.starts_with("ok") || l.starts_with("error")) return l;
      seen_.push_back(l);
    }
  }
  // Waits for a line the panel sends on its own.
  bool saw(const std::string& prefix, std::chrono::milliseconds t = 10s) {
    for (auto it = seen_.begin(); it != seen_.end(); ++it)
      if (it->starts_with(prefix)) {
        seen_.erase(it);
        return true;
      }
    auto deadline = std::chrono::steady_clock::now() + t;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      std::string l = child_.read_line(left);
      if (l.empty()) return false;
      if (l.starts_with(prefix)) return true;
      seen_.push_back(l);
    }
  }

 private:
  Child child_;
  std::vector<std::string> seen_;
};

std::vector<std::string_view> velmor_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == text.npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

class Tray : public ::testing::Test {
 protected:
  void start() {
    auto o = desk_.launch("about:blank", title_);
    o.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    b_.emplace(std::move(o));
    ASSERT_TRUE(b_->wait_for([](std::string_view l) { return l.starts_with("WINSTATE main "); }, 20s));
  }
  void send_all(std::initializer_list<std::string> lines) {
    for (const auto& l : lines) ASSERT_TRUE(b_->send(l));
  }
  std::optional<std::string> event(const std::string& prefix, std::chrono::milliseconds t = 5s) {
    return b_->wait_for([&](std::string_view l) { return l.starts_with(prefix); }, t);
  }
  static std::string icon_file() {
    std::string path = "/tmp/velmor-tray-icon-" + std::to_string(::getpid()) + ".png";
    sh("convert -size 24x16 xc:red " + path);
    return path;
  }

  PrivateDesktop desk_;
  PrivateBus bus_;
  Panel panel_{desk_, bus_};
  std::string title_ = "tray-" + std::to_string(::getpid());
  std::optional<Backend> b_;
};

TEST_F(Tray, StatusNotifierItemWithItsMenu) {
  ASSERT_EQ(panel_.run("watcher"), "ok");
  start();
  std::string icon = icon_file();
  send_all({"TRAYBEGIN Title\t" + icon + "\t\tTip\t0", "ITEM show\tShow\tcmd+s", "ITEM off\tOff\t\td", "SEP",
            "SUB more\tMore_stuff", "ITEM deep\tDeep\t\tc", "SUBEND", "ROLEITEM copy", "ROLEITEM standard", "TRAYEND"});
  ASSERT_TRUE(panel_.saw("registered org.kde.StatusNotifierItem-"));
  EXPECT_EQ(panel_.run("props"), "ok title=Title tooltip=Tip icon=24x16 iconname= status=Active menu=/MenuBar ismenu=1");
  EXPECT_EQ(panel_.run("layout"), "ok Show|Off:d|-|More__stuff>Deep:c<");

  // Menu clicks: enabled items report, a disabled one does not.
  EXPECT_EQ(panel_.run("click Show"), "ok");
  EXPECT_EQ(event("TRAY ").value_or(""), "TRAY show");
  EXPECT_EQ(panel_.run("click Off:d"), "error no item Off:d");
  EXPECT_EQ(panel_.run("click Off"), "ok");
  EXPECT_EQ(panel_.run("click Deep"), "ok");
  EXPECT_EQ(event("TRAY ").value_or(""), "TRAY deep");

  // A patch shows in the next layout the panel reads.
  ASSERT_TRUE(b_->send("MENUUPD show\tShown\t1\t0"));
  ASSERT_TRUE(panel_.saw("signal LayoutUpdated"));
  EXPECT_EQ(panel_.run("layout"), "ok Shown:d:c|Off:d|-|More__stuff>Deep:c<");

  // With a menu and no primary action, clicking the icon opens the menu;
  // with the primary action, a left click is TRAYCLICK.
  EXPECT_EQ(panel_.run("activate 10 20"), "ok");
  EXPECT_FALSE(event("TRAYCLICK", 1s));
  // The menu opens where the panel was clicked (on the bare root window).
  std::string under = desk_.x("import -window root -crop 1x1+40+30 -depth 8 txt:- | tail -1");
  EXPECT_EQ(under.find("#000000"), std::string::npos) << under;
  desk_.x("xdotool key Escape");
  send_all({"TRAYBEGIN \t\t\t\t1", "ITEM a", "TRAYEND"});
  ASSERT_TRUE(panel_.saw("signal NewIcon"));
  // No title or tooltip: the application's title.
  EXPECT_EQ(panel_.run("props"), "ok title=" + title_ + " tooltip=" + title_ +
                                     " icon=none iconname=application-x-executable status=Active "
                                     "menu=/MenuBar ismenu=0");
  EXPECT_EQ(panel_.run("activate 10 20"), "ok");
  EXPECT_EQ(event("TRAYCLICK").value_or(""), "TRAYCLICK");
  // The old menu's items are gone.
  EXPECT_EQ(panel_.run("layout"), "ok a");
  EXPECT_EQ(panel_.run("click Deep"), "error no item Deep");

  // No menu: both buttons are TRAYCLICK.
  send_all({"TRAYBEGIN", "TRAYEND"});
  ASSERT_TRUE(panel_.saw("signal LayoutUpdated"));
  EXPECT_EQ(panel_.run("context 5 5"), "ok");
  EXPECT_EQ(event("TRAYCLICK").value_or(""), "TRAYCLICK");
  EXPECT_EQ(panel_.run("activate 5 5"), "ok");
  EXPECT_EQ(event("TRAYCLICK").value_or(""), "TRAYCLICK");

  // The watcher restarts: the item registers again.
  EXPECT_EQ(panel_.run("unwatch"), "ok");
  EXPECT_EQ(panel_.run("watcher"), "ok");
  ASSERT_TRUE(panel_.saw("registered org.kde.StatusNotifierItem-"));

  // Removed: off the bus. Shown again, then the launcher ends: off the bus
  // too.
  ASSERT_TRUE(b_->send("TRAYREMOVE"));
  ASSERT_TRUE(panel_.saw("gone org.kde.StatusNotifierItem-"));
  ASSERT_TRUE(b_->send("TRAYREMOVE"));
  send_all({"TRAYBEGIN", "TRAYEND"});
  ASSERT_TRUE(panel_.saw("registered org.kde.StatusNotifierItem-"));
  ASSERT_TRUE(b_->send("QUIT"));
  EXPECT_EQ(b_->wait_exit(10s), 0);
  for (std::string_view l : velmor_lines(b_->stderr_text()))
    EXPECT_FALSE(l.starts_with("(velmor") && (l.find("CRITICAL") != l.npos || l.find("WARNING") != l.npos)) << l;
  EXPECT_TRUE(panel_.saw("gone org.kde.StatusNotifierItem-"));
  ::unlink(icon.c_str());
}

TEST_F(Tray, IconFilesThatAreNotImagesGiveTheDefaultIcon) {
  ASSERT_EQ(panel_.run("watcher"), "ok");
  start();
  std::string text = "/tmp/velmor-tray-text-" + std::to_string(::getpid()) + ".png";
  std::ofstream(text) << "not an image";
  // No regular file: a FIFO (opening one waits for a writer), a folder.
  std::string fifo = "/tmp/velmor-tray-fifo-" + std::to_string(::getpid()) + ".png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string long_tip(300, 't');
  // The first TRAYEND registers the item; each later one tells the panel of
  // its icon again.
  const char* wait_for = "registered";
  for (const std::string& icon :
       {std::string("/nonexistent/icon.png"), text, std::string("sf:gear"), fifo, std::string("/tmp")}) {
    send_all({"TRAYBEGIN T\t" + icon + "\t\t" + long_tip, "TRAYEND"});
    ASSERT_TRUE(panel_.saw(wait_for)) << icon;
    wait_for = "signal NewIcon";
    EXPECT_EQ(panel_.run("props"), "ok title=T tooltip=" + std::string(127, 't') +
                                       " icon=none iconname=application-x-executable status=Active menu=/ ismenu=0")
        << icon;
  }
  // An emoji is drawn.
  send_all({"TRAYBEGIN T\temoji:\xe2\x98\x85", "TRAYEND"});
  ASSERT_TRUE(panel_.saw("signal NewIcon"));
  EXPECT_EQ(panel_.run("props").substr(0, 30), "ok title=T tooltip=T icon=32x3");
  ::unlink(text.c_str());
  ::unlink(fifo.c_str());
  // 10 000 items build and export.
  ASSERT_TRUE(b_->send("TRAYBEGIN"));
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(b_->send("ITEM i" + std::to_string(i)));
  ASSERT_TRUE(b_->send("TRAYEND"));
  ASSERT_TRUE(panel_.saw("signal LayoutUpdated", 30s));
  std::string layout = panel_.run("layout");
  EXPECT_TRUE(layout.ends_with("|i9999")) << layout.substr(0, 100);
  EXPECT_FALSE(b_->wait_exit(0ms));
}

TEST_F(Tray, XembedTrayWhereNoWatcherRuns) {
  ASSERT_EQ(panel_.run("xembed"), "ok");
  start();
  send_all({"TRAYBEGIN Title\t\t\tTip", "ITEM a\tA", "TRAYEND"});
  EXPECT_TRUE(panel_.saw("dock "));
  // A watcher that comes later takes the item over.
  EXPECT_EQ(panel_.run("watcher"), "ok");
  EXPECT_TRUE(panel_.saw("registered org.kde.StatusNotifierItem-"));
  EXPECT_EQ(panel_.run("layout"), "ok A");
}

}  // namespace
