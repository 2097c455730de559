// CAPTURE of a screen with a window of known colours on it, read back
// from the PNG by pixel, and THUMB of images, folders and other files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "desktop_util.h"
#include "services_util.h"

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;

namespace {

const std::string kHalves = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/services/halves.html";

// "#RRGGBB" of one pixel of a PNG.
std::string pixel(const std::string& png, int x, int y) {
  std::string txt = sh("convert " + shell_word(png) + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                       " -depth 8 txt:- 2>/dev/null");
  auto hash = txt.find('#', txt.find('\n'));
  return hash == std::string::npos ? txt : txt.substr(hash, 7);
}

std::string png_size(const std::string& png) { return sh("identify -format '%wx%h %m' " + shell_word(png) + " 2>&1"); }

// The reply of a PNG-writing command: the file is a PNG of the size it
// names, in the temporary folder, readable only by its owner.
Json png_reply(const std::string& json) {
  Json r = parsed(json);
  EXPECT_TRUE(r["ok"].as_bool()) << json;
  std::string path = r["path"].as_string();
  EXPECT_TRUE(path.starts_with("/tmp/vlp") && path.ends_with(".tmp.png")) << path;
  EXPECT_EQ(png_size(path), std::to_string(static_cast<int>(r["width"].as_number())) + "x" +
                                std::to_string(static_cast<int>(r["height"].as_number())) + " PNG");
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  return r;
}

class Files {
 public:
  Files() {
    char tmpl[] = "/tmp/velmor-thumb-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~Files() { sh("rm -rf " + shell_word(dir_)); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace

TEST(Capture, TheScreenWithAWindowOfKnownColours) {
  PrivateDesktop desk;
  Backend b(desk.launch(kHalves, "halves", "400x200"));
  std::string win = desk.window("halves");
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk.mapped(win); }));
  std::string info = desk.x("xwininfo -id " + win);
  int x = 0, y = 0;
  std::sscanf(info.substr(info.find("Absolute upper-left X:") + 22).c_str(), "%d", &x);
  std::sscanf(info.substr(info.find("Absolute upper-left Y:") + 22).c_str(), "%d", &y);

  // The page paints after the window maps: wait for its colours.
  Json shot;
  bool painted = PrivateDesktop::eventually([&] {
    shot = png_reply(ask(b, "c", "CAPTURE c"));
    return pixel(shot["path"].as_string(), x + 100, y + 100) == "#FF0000";
  });
  EXPECT_TRUE(painted);
  std::string png = shot["path"].as_string();
  EXPECT_EQ(shot["width"].as_number(), 1280);
  EXPECT_EQ(shot["height"].as_number(), 800);
  EXPECT_EQ(pixel(png, x + 300, y + 100), "#0000FF");
  EXPECT_EQ(pixel(png, x + 100, y + 190), "#FF0000");

  // Screen 0 by number, and a text that is no number counts as 0; every
  // capture is a file of its own.
  Json by_number = png_reply(ask(b, "n", "CAPTURE n 0"));
  Json by_text = png_reply(ask(b, "t", "CAPTURE t first"));
  EXPECT_NE(by_number["path"].as_string(), png);
  EXPECT_NE(by_text["path"].as_string(), by_number["path"].as_string());
  EXPECT_EQ(pixel(by_text["path"].as_string(), x + 300, y + 100), "#0000FF");

  for (const char* n : {"1", "5", "-1", "99999999999"})
    EXPECT_EQ(ask(b, "x", std::string("CAPTURE x ") + n), R"({"ok":false,"error":"no such display"})") << n;
  for (const auto& p : {png, by_number["path"].as_string(), by_text["path"].as_string()}) ::unlink(p.c_str());
}

// GTK's scale of 2: the capture is in the monitor's device pixels.
TEST(Capture, ScaledScreenGivesDevicePixels) {
  PrivateDesktop desk;
  auto o = desk.launch("about:blank", "scaled", "200x100");
  o.env.emplace_back("GDK_SCALE", "2");
  Backend b(o);
  Json shot = png_reply(ask(b, "c", "CAPTURE c"));
  EXPECT_EQ(shot["width"].as_number(), 1280);
  EXPECT_EQ(shot["height"].as_number(), 800);
  ::unlink(shot["path"].as_string().c_str());
}

TEST(Thumbnail, ImagesFitTheSquareOtherFilesGiveTheirIcon) {
  Files files;
  ASSERT_EQ(sh("convert -size 400x200 xc:#00ff00 " + files.path("wide.png") + " && echo ok"), "ok");
  ASSERT_EQ(sh("convert -size 50x100 xc:#ff00ff " + shell_word(files.path("tall\tname.jpg")) + " && echo ok"), "ok");
  ASSERT_EQ(sh("printf 'plain text\\n' > " + files.path("notes.txt") + " && echo ok"), "ok");
  ASSERT_EQ(sh("printf 'not a picture' > " + files.path("broken.png") + " && echo ok"), "ok");
  Backend b(launch());
  struct Case {
    std::string arg;  // as sent: path (wire-escaped) and size
    int width, height;
    std::string colour;  // of the centre pixel; empty: an icon, not checked
  };
  const Case cases[] = {
      {files.path("wide.png") + "\t100", 100, 50, "#00FF00"},
      {files.path("wide.png"), 256, 128, "#00FF00"},
      {files.path("wide.png") + "\t0", 256, 128, "#00FF00"},
      {files.path("wide.png") + "\t-4", 256, 128, "#00FF00"},
      {files.path("tall\\tname.jpg") + "\t64", 32, 64, ""},
      {files.path("notes.txt") + "\t48", 48, 48, ""},
      {files.path("broken.png") + "\t32", 32, 32, ""},
      {files.dir() + "\t64", 64, 64, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = std::to_string(++n);
    Json r = png_reply(ask(b, id, "THUMB " + id + " " + c.arg));
    EXPECT_EQ(r["width"].as_number(), c.width) << c.arg;
    EXPECT_EQ(r["height"].as_number(), c.height) << c.arg;
    if (!c.colour.empty()) {
      EXPECT_EQ(pixel(r["path"].as_string(), c.width / 2, c.height / 2), c.colour) << c.arg;
    }
    ::unlink(r["path"].as_string().c_str());
  }
  for (const std::string& arg : {files.path("missing.png"), std::string("\t64"), std::string("relative/nowhere")})
    EXPECT_EQ(ask(b, "m", "THUMB m " + arg), R"({"ok":false,"error":"no thumbnail"})") << arg;
  // No space after the id: no reply.
  ASSERT_TRUE(b.send("THUMB lonely"));
  EXPECT_EQ(ask(b, "z", "THUMB z " + files.path("missing")), R"({"ok":false,"error":"no thumbnail"})");
}
