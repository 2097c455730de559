// Find in page, stop-find, print and PDF against real pages: FIND answers the
// page's call with counted matches, PDF writes a real PDF (read back with
// pdfinfo) or answers its error without leaving a file under the asked name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "web_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

const std::string kWebPages = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/web/";

// A launcher on the find page whose backend leaves find calls to the test.
struct FindPage : Page {
  FindPage() : Page(kWebPages + "find.html") {
    backend().on_call([](std::string_view, std::string_view params) -> std::optional<std::pair<int, std::string>> {
      auto call = parse_page_call(params);
      if (call && call->method.rfind("win.", 0) == 0) return std::nullopt;
      return std::pair(0, std::string("null"));
    });
    ready();
  }

  // Runs `call` in the page, answers its win.* call with `command` + the
  // call id + `args`, and returns how the page's promise settled.
  Json run(const std::string& call, const std::string& method, const std::string& command,
                  const std::string& args) {
    std::string tag = "t" + std::to_string(++n_);
    eval("settle('" + tag + "', " + call + ")");
    auto c = wait_call(method);
    if (!c) return Json("<no call>");
    EXPECT_TRUE(backend().send(command + " " + c->id + args));
    return report(tag);
  }

  int n_ = 0;
};

TEST(Find, CountsMatchesInThePageText) {
  FindPage p;
  // Banana and Cab: four a's; the script, the style and the noscript text
  // do not count.
  struct Case {
    std::string call, args;
    bool found;
    int matches, active;
  };
  for (const Case& c : {Case{"velm.win.find('a')", " a\t1\t0", true, 4, 1},
                        Case{"velm.win.find('a')", " a\t1\t0", true, 4, 2},
                        Case{"velm.win.find('a', {forward: false})", " a\t0\t0", true, 4, 1},
                        Case{"velm.win.find('B', {matchCase: true})", " B\t1\t1", true, 1, 1},
                        Case{"velm.win.find('N', {matchCase: true})", " N\t1\t1", false, 0, 0}}) {
    SCOPED_TRACE(c.call);
    Json r = p.run(c.call, "win.find", "FIND", c.args);
    EXPECT_TRUE(r["ok"].as_bool());
    EXPECT_EQ(r["v"]["found"].as_bool(), c.found);
    EXPECT_EQ(r["v"]["matches"].as_number(), c.matches);
    EXPECT_EQ(r["v"]["activeMatch"].as_number(), c.active);
  }
  Json empty = p.run("velm.win.find('')", "win.find", "FIND", " \t1\t0");
  EXPECT_EQ(empty["v"].dump(), R"({"found":false})");
  // A term that is not UTF-8 cannot be searched for: still an answer.
  Json bad = p.run("velm.win.find('x')", "win.find", "FIND", " x\xff\t1\t0");
  EXPECT_EQ(bad["v"].dump(), R"({"found":false})");
  EXPECT_EQ(p.value("getSelection().rangeCount").dump(), "1");
  EXPECT_EQ(p.run("velm.win.stopFind()", "win.stopFind", "STOPFIND", "").dump(), R"({"ok":true,"v":true})");
  EXPECT_EQ(p.value("getSelection().rangeCount").dump(), "0");
}

// The page count and the first page's size as pdfinfo reads them.
std::string pdf_pages(const std::string& path) {
  return sh("pdfinfo '" + path + "' 2>&1 | sed -n 's/^Pages: *//p'");
}

TEST(Pdf, WritesARealPdfOfTheWindow) {
  Backend b(launch(kWebPages + "pages.html"));
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  std::string path = b.dir() + "/out.pdf";
  ASSERT_TRUE(b.send("PDF 1 " + velmor::wire_escaped(path)));
  auto got = b.wait_for("GOT 1 ", 60s);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, R"(GOT 1 {"ok":true,"path":")" + path + "\"}");
  EXPECT_EQ(pdf_pages(path), "3");
  std::string size = sh("pdfinfo '" + path + "' | sed -n 's/^Page size: *//p'");
  EXPECT_TRUE(size.find("595") == 0 || size.find("612") == 0) << size;

  // A secondary window, and a name with a backslash sent doubled.
  ASSERT_TRUE(b.send("WINOPEN w1\t" + kWebPages + "pages.html\tw1"));
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"w1","kind":"finish")", 20s));
  ASSERT_TRUE(b.send("PDF@w1 2 " + b.dir() + "/we\\\\ird.pdf"));
  auto got2 = b.wait_for("GOT 2 ", 60s);
  ASSERT_TRUE(got2);
  EXPECT_EQ(*got2, R"(GOT 2 {"ok":true,"path":")" + b.dir() + R"(/we\\ird.pdf"})");
  EXPECT_EQ(pdf_pages(b.dir() + "/we\\ird.pdf"), "3");
}

TEST(Pdf, FailuresAnswerAndLeaveNoFile) {
  Backend b(launch(kWebPages + "pages.html"));
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  struct Case {
    std::string line, reply;
  };
  for (const Case& c : {
           Case{"PDF 1 " + b.dir() + "/missing/out.pdf", R"({"ok":false,"error":"pdf failed"})"},
           Case{"PDF 2 ", R"({"ok":false,"error":"pdf failed"})"},
           Case{"PDF@nowin 3 " + b.dir() + "/x.pdf", R"({"ok":false,"error":"WebView2 runtime too old for PrintToPdf"})"},
           // A reply cannot name a path that is not UTF-8, so none is written.
           Case{"PDF 4 " + b.dir() + "/bad\xff.pdf", R"({"ok":false,"error":"pdf failed"})"},
           Case{"PDF@main 5 " + b.dir() + "/bad\xfe.pdf", R"({"ok":false,"error":"pdf failed"})"},
       }) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(b.send(c.line));
    std::string id = c.line.substr(c.line.find(' ') + 1, 1);
    auto got = b.wait_for("GOT " + id + " ", 30s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->substr(6), c.reply);
  }
  // Lines without a request id are dropped.
  ASSERT_TRUE(b.send("PDF lonely"));
  ASSERT_TRUE(b.send("PDF@main"));
  sync(b);
  EXPECT_EQ(sh("ls -A '" + b.dir() + "' | grep -v '^sock' | grep -c pdf"), "0");
}

// The dialog windows of a launcher.
std::vector<std::string> dialogs_of(const Backend& b) {
  std::vector<std::string> out;
  std::istringstream in(sh("xdotool search --onlyvisible --pid " + std::to_string(b.pid()) +
                           " 2>/dev/null | while read w; do xprop -id $w _NET_WM_WINDOW_TYPE | grep -q DIALOG && echo $w; done"));
  for (std::string w; std::getline(in, w);) out.push_back(w);
  return out;
}

TEST(Print, OpensThePrintDialogOfEachWindow) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xdotool and xprop find the dialogs");
  Backend b(launch(kWebPages + "pages.html"));
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  ASSERT_TRUE(b.send("WINOPEN w1\t" + kWebPages + "pages.html\tw1"));
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"w1","kind":"finish")", 20s));
  // An unknown window prints nothing; "*" is every window.
  ASSERT_TRUE(b.send("PRINT@nowin"));
  ASSERT_TRUE(b.send("PRINT@*"));
  std::size_t n = 0;
  // Each print dialog enumerates the printers first, which takes seconds on
  // a loaded machine.
  eventually([&] { return (n = dialogs_of(b).size()) >= 2; }, 30s);
  EXPECT_EQ(n, 2u);
}

}  // namespace
