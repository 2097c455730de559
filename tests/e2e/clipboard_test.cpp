// The clipboard against the real X clipboard of a private desktop, shared
// with another real client (xclip): what the launcher writes is pasted
// there byte for byte, what xclip copies is read back, the watch reports
// both, and a clipboard owner that never answers costs a bounded wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "desktop_util.h"
#include "e2e_util.h"
#include "launcher/text.h"
#include "velmor/json.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;
using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class Clipboard : public ::testing::Test {
 protected:
  // The xclip clients end with the desktop's X server.
  void SetUp() override {
    b_.emplace(desk_.launch("about:blank", "clip-" + std::to_string(::getpid()), "300x200"));
    ASSERT_TRUE(b_->wait_for("SYS theme", 20s));
  }

  Backend& b() { return *b_; }

  // Fields TAB-joined, each wire-escaped.
  void write(std::initializer_list<std::string> fields) {
    std::string line = "CLIPWRITE ";
    bool first = true;
    for (const auto& f : fields) {
      if (!first) line += '\t';
      line += velmor::wire_escaped(f);
      first = false;
    }
    ASSERT_TRUE(b().send(line));
    sync();
  }

  // Every command before this one has run.
  void sync() {
    ASSERT_TRUE(b().send("GET sync windows"));
    ASSERT_TRUE(b().wait_for("GOT sync ", 10s));
  }

  std::string get(const std::string& query) {
    std::string id = "c" + std::to_string(++seq_);
    if (!b().send("GET " + id + " " + query)) return "";
    auto line = b().wait_for("GOT " + id + " ", 20s);
    return line ? line->substr(5 + id.size()) : "";
  }
  Json snapshot() { return Json::parse(get("clipboard")).value_or(Json()); }
  double count() { return Json::parse(get("clipboard:count")).value_or(Json())["changeCount"].as_number(-1); }

  // What xclip pastes of a target.
  std::string paste(const std::string& target) {
    return desk_.x("xclip -selection clipboard -o -t '" + target + "' | od -An -v -tx1 | tr -d ' \\n'");
  }
  static std::string hex(std::string_view bytes) {
    std::string out;
    char buf[3];
    for (unsigned char c : bytes) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      out += buf;
    }
    return out;
  }
  // xclip copies a file's bytes as `target` (and keeps serving them).
  void copy_file(const std::string& file, const std::string& target) {
    desk_.x("xclip -selection clipboard -i -t '" + target + "' " + file + " >/dev/null");
    ASSERT_TRUE(PrivateDesktop::eventually(
        [&] { return desk_.x("xclip -selection clipboard -o -t TARGETS").find(target) != std::string::npos; }));
  }
  std::string file_with(const std::string& name, const std::string& bytes) {
    std::string path = b().dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string png(int w, int h) {
    std::string path = b().dir() + "/img" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:red " + path);
    return path;
  }
  std::string size_of_image(const std::string& path) { return sh("identify -format %wx%h " + path + " 2>/dev/null"); }

  PrivateDesktop desk_;
  std::optional<Backend> b_;
  int seq_ = 0;
};

TEST_F(Clipboard, TextRoundTripsWithAnotherApplication) {
  const std::string text = "h\xc3\xa9llo\tworld\nline two\r\nend";
  write({text});
  EXPECT_EQ(paste("UTF8_STRING"), hex(text));
  Json s = snapshot();
  EXPECT_EQ(s["kind"].as_string(), "text");
  EXPECT_EQ(s["text"].as_string(), text);
  EXPECT_TRUE(s["html"].is_null());
  EXPECT_EQ(s["paths"].dump(), "[]");
  EXPECT_TRUE(s["image"].is_null());
  const double mine = s["changeCount"].as_number();

  copy_file(file_with("t.txt", "from xclip \xe2\x9c\x93"), "UTF8_STRING");
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return count() > mine; }));
  s = snapshot();
  EXPECT_EQ(s["kind"].as_string(), "text");
  EXPECT_EQ(s["text"].as_string(), "from xclip \xe2\x9c\x93");

  // A write with every field empty leaves the clipboard empty.
  write({""});
  EXPECT_EQ(desk_.x("xclip -selection clipboard -o -t TARGETS").find("UTF8_STRING"), std::string::npos);
  s = snapshot();
  EXPECT_EQ(s["kind"].as_string(), "empty");
  EXPECT_TRUE(s["text"].is_null());
}

TEST_F(Clipboard, HtmlWithItsPlainTextFallback) {
  write({"", "<b>x</b>", "", "plain x"});
  EXPECT_EQ(paste("text/html"), hex("<b>x</b>"));
  EXPECT_EQ(paste("UTF8_STRING"), hex("plain x"));
  Json s = snapshot();
  EXPECT_EQ(s["kind"].as_string(), "text");
  EXPECT_EQ(s["html"].as_string(), "<b>x</b>");
  EXPECT_EQ(s["text"].as_string(), "plain x");

  // HTML alone from another application: read, the kind stays empty.
  copy_file(file_with("h.html", "<i>y</i>"), "text/html");
  s = snapshot();
  EXPECT_EQ(s["html"].as_string(), "<i>y</i>");
  EXPECT_EQ(s["kind"].as_string(), "empty");
}

TEST_F(Clipboard, ImagesFromAPathADataUrlAndBase64) {
  const std::string path = png(3, 2);
  const std::string b64 = sh("base64 -w0 " + path);
  for (const std::string& field : {path, "data:image/png;base64," + b64, b64}) {
    SCOPED_TRACE(field.substr(0, 40));
    write({"", "", field});
    std::string out = b().dir() + "/pasted.png";
    desk_.x("xclip -selection clipboard -o -t image/png > " + out);
    EXPECT_EQ(size_of_image(out), "3x2");
  }

  // The snapshot: one PNG file, reused while the content stays.
  Json s = snapshot();
  EXPECT_EQ(s["kind"].as_string(), "image");
  EXPECT_EQ(s["imageSize"].dump(), R"({"width":3,"height":2})");
  const std::string first = s["image"].as_string();
  EXPECT_EQ(size_of_image(first), "3x2");
  EXPECT_EQ(snapshot()["image"].as_string(), first);

  // Another application's image replaces it, and the old file goes.
  copy_file(png(5, 4), "image/png");
  s = snapshot();
  const std::string second = s["image"].as_string();
  EXPECT_NE(second, first);
  EXPECT_EQ(s["imageSize"].dump(), R"({"width":5,"height":4})");
  EXPECT_EQ(size_of_image(second), "5x4");
  EXPECT_FALSE(exists(first));

  // ... and the last one goes with the launcher.
  ASSERT_TRUE(b().send("QUIT"));
  ASSERT_TRUE(b().wait_exit(20s));
  EXPECT_FALSE(exists(second));
}

TEST_F(Clipboard, WhatIsNotAnImageIsLeftOut) {
  const std::string not_png = file_with("fake.png", "not an image at all");
  for (const std::string& field : {std::string("data:text/plain;base64,aGVsbG8="), std::string("!!not base64!!"),
                                   std::string("data:image/png,<svg/>"), std::string("/no/such/file.png"), b().dir(),
                                   not_png, std::string("data:image/png;base64,") + "iVBORw0KGgo="}) {
    SCOPED_TRACE(field);
    write({"kept", "", field});
    EXPECT_EQ(desk_.x("xclip -selection clipboard -o -t TARGETS").find("image/png"), std::string::npos);
    EXPECT_EQ(paste("UTF8_STRING"), hex("kept"));
    EXPECT_EQ(snapshot()["kind"].as_string(), "text");
  }
}

TEST_F(Clipboard, FileLists) {
  write({"", "", "", "", "/tmp/a b", "", "/tmp/c", "relative/path"});
  EXPECT_EQ(paste("text/uri-list"), hex("file:///tmp/a%20b\r\nfile:///tmp/c\r\n"));
  EXPECT_EQ(paste("x-special/gnome-copied-files"), hex("copy\nfile:///tmp/a%20b\nfile:///tmp/c"));
  Json s = snapshot();
  EXPECT_EQ(s["kind"].as_string(), "files");
  EXPECT_EQ(s["paths"].dump(), R"(["/tmp/a b","/tmp/c"])");

  // A file manager's copy, with a text beside it.
  copy_file(file_with("g.txt", "copy\nfile:///srv/x%C3%A9\nfile:///srv/y"), "x-special/gnome-copied-files");
  s = snapshot();
  EXPECT_EQ(s["kind"].as_string(), "files");
  EXPECT_EQ(s["paths"].dump(), "[\"/srv/x\xc3\xa9\",\"/srv/y\"]");
}

TEST_F(Clipboard, WatchReportsOwnAndOtherChanges) {
  ASSERT_TRUE(b().send("CLIPWATCH 0"));  // no watch yet: nothing happens
  write({"before the watch"});
  ASSERT_TRUE(b().send("CLIPWATCH 500"));
  ASSERT_TRUE(b().send("CLIPWATCH 50"));  // a new interval; the content so far is not a change
  write({"mine"});
  auto own = b().wait_for("CLIPCHANGE ", 10s);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, "CLIPCHANGE " + std::to_string(static_cast<long>(count())) + " 1");

  copy_file(file_with("o.txt", "theirs"), "UTF8_STRING");
  auto other = b().wait_for("CLIPCHANGE ", 10s);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->substr(other->size() - 2), " 0");

  for (const char* stop : {"CLIPWATCH 0", "CLIPWATCH -5"}) {
    ASSERT_TRUE(b().send(stop));
    write({stop});
    // Polled every 50 ms before: many rounds without a change line.
    EXPECT_TRUE(nothing_arrives_within(b(), 400ms, "CLIPCHANGE ")) << stop;
  }
  ASSERT_TRUE(b().send("CLIPWATCH 99999999999"));
  ASSERT_TRUE(b().send("CLIPWATCH junk"));
  sync();
}

TEST_F(Clipboard, AnOwnerThatNeverAnswers) {
  // xclip holding the clipboard, stopped: it never answers a request.
  std::string pid = desk_.x("sh -c 'printf held | xclip -selection clipboard -i -quiet >/dev/null 2>&1 & echo $!'");
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk_.x("xclip -selection clipboard -o") == "held"; }));
  sh("kill -STOP " + pid);
  auto start = Clock::now();
  ASSERT_TRUE(b().send("GET stuck clipboard"));
  ASSERT_TRUE(b().send("GET alive windows"));
  // The launcher goes on serving while it waits: the second answer may come
  // first.
  std::optional<std::string> stuck, alive;
  auto stuck_after = Clock::duration::max();
  b().wait_for(
      [&](std::string_view l) {
        if (l.starts_with("GOT stuck ")) {
          stuck = std::string(l);
          stuck_after = Clock::now() - start;
        }
        if (l.starts_with("GOT alive ")) alive = std::string(l);
        return stuck && alive;
      },
      10s);
  EXPECT_LT(stuck_after, 6s);
  EXPECT_EQ(alive, R"(GOT alive ["main"])");
  sh("kill -KILL " + pid);
  ASSERT_TRUE(stuck);
  EXPECT_TRUE(velmor::starts_with(*stuck, R"(GOT stuck {"kind":"empty","changeCount":)")) << *stuck;
  EXPECT_EQ(stuck->find("\"text\""), std::string::npos);
}

TEST_F(Clipboard, TensOfMegabytes) {
  std::string big(12 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
  copy_file(file_with("big.txt", big), "UTF8_STRING");
  Json s = snapshot();
  EXPECT_EQ(s["text"].as_string().size(), big.size());
  EXPECT_TRUE(s["text"].as_string() == big);

  write({big});
  EXPECT_EQ(desk_.x("xclip -selection clipboard -o -t UTF8_STRING | md5sum"), sh("md5sum < " + b().dir() + "/big.txt"));
}

}  // namespace
