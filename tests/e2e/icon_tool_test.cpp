// --embed-icon against real Windows executables built here with mingw-w64,
// read back with icoutils' wrestool, pictures made and decoded with
// ImageMagick, and the branded programs run under Wine when it is installed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "e2e_util.h"
#include "launcher/pe_resources.h"

namespace {

namespace fs = std::filesystem;
using velmor::pe::Bytes;
using velmor::pe::kIconSizes;

// Checks the launcher's icon embedding from the outside: the suite compiles two programs and draws
// the pictures once in a temporary folder, and the tests run the launcher on files in a work
// folder of their own. The results are judged by exit code, error text, the resource list and raw
// resources that wrestool reads back, and the pixels ImageMagick decodes. If a needed tool is
// missing, the shared folder stays unset and the tests skip.
bool have(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a shell command; its standard output, and its exit status in `rc`.
std::string sh(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // When popen fails, rc is left as the caller set it, so callers preset it to a failing value.
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Test folders hold no quotes, so single quotes make any of them one word.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

Bytes slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void spit(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Little-endian, as PE and icon structures are. The top byte is widened to unsigned first, since
// shifting it as an int could reach the sign bit. The caller makes sure four bytes exist at that
// offset.
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Picture {
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[4 * (y * width + x)]; }
};

// Takes the size from the PNG header itself, big-endian at bytes 16 and 20, and only the pixels
// from convert. Anything without the PNG letters gives a picture of width 0, which the callers'
// size assertions catch.
Picture decode(const fs::path& png) {
  Picture p;
  const Bytes b = slurp(png);
  if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return p;
  p.width = static_cast<std::uint32_t>(b[16] << 24 | b[17] << 16 | b[18] << 8 | b[19]);
  p.height = static_cast<std::uint32_t>(b[20] << 24 | b[21] << 16 | b[22] << 8 | b[23]);
  p.rgba = as_bytes(sh("convert " + q(png) + " -depth 8 rgba:-"));
  return p;
}

// "type/name/language" of every resource that wrestool lists.
std::set<std::string> listing(const fs::path& exe) {
  std::set<std::string> keys;
  std::stringstream lines(sh("wrestool -l " + q(exe) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    std::string type, name, lang;
    // The bracketed details at the end of a line are cut off, so they cannot affect the
    // comparison. What is left, such as "--type=14 --name=1 --language=0", becomes "14/1/0".
    std::stringstream words(line.substr(0, line.find(" [")));
    for (std::string w; words >> w;) {
      if (w.rfind("--type=", 0) == 0) type = w.substr(7);
      if (w.rfind("--name=", 0) == 0) name = w.substr(7);
      if (w.rfind("--language=", 0) == 0) lang = w.substr(11);
    }
    keys.insert(type + "/" + name + "/" + lang);
  }
  return keys;
}

// Returns the resource's bytes as stored, and also leaves them in the file `out`, which lets
// decode() read an icon straight from it. That file counts when a test lists its work folder.
Bytes resource(const fs::path& exe, int type, int name, int lang, const fs::path& out) {
  sh("wrestool -x --raw -t" + std::to_string(type) + " -n" + std::to_string(name) + " -L" + std::to_string(lang) +
     " " + q(exe) + " > " + q(out));
  return slurp(out);
}

// What one run must add: the icon group (type 14) named 1 and its seven single images (type 3)
// named 1 to 7, all language-neutral.
std::set<std::string> new_icon_keys() {
  std::set<std::string> k{"14/1/0"};
  for (int i = 1; i <= 7; ++i) k.insert("3/" + std::to_string(i) + "/0");
  return k;
}

class EmbedIcon : public testing::Test {
 protected:
  static inline fs::path dir_;
  static inline std::string missing_;

  static void SetUpTestSuite() {
    for (const char* t : {"x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-windres", "wrestool", "convert"})
      if (!have(t)) missing_ += std::string(missing_.empty() ? "" : ", ") + t;
    // Leaves dir_ empty, so the teardown has nothing to delete and SetUp skips each test with the
    // list of missing tools.
    if (!missing_.empty()) return;
    char tmpl[] = "/tmp/velmor-icon-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const fs::path src = fs::path(VELMOR_SOURCE_DIR) / "tests/fixtures/pe";
    const std::string cc = "x86_64-w64-mingw32-gcc -O1 -o ";
    const std::string libs = " -luser32 -lgdi32 2>&1";
    // Made before windres runs, which gets this folder as an include directory.
    sh("convert -size 32x32 xc:green " + q(dir_ / "old.ico"));
    sh("x86_64-w64-mingw32-windres --include-dir=" + q(dir_) + " " + q(src / "branded.rc") + " -O coff -o " +
       q(dir_ / "branded.o") + " 2>&1");
    // Build errors are not checked here; a missing program shows up in SetUp's assertion.
    sh(cc + q(dir_ / "plain.exe") + " " + q(src / "hello.c") + libs);
    sh(cc + q(dir_ / "branded.exe") + " " + q(src / "hello.c") + " " + q(dir_ / "branded.o") + libs);
    // 1000 x 500: red left half, blue right half, opaque.
    sh("convert -size 500x500 xc:red -size 500x500 xc:blue +append " + q(dir_ / "wide.png"));
    sh("convert -size 64x64 xc:lime " + q(dir_ / "green.png"));
  }

  static void TearDownTestSuite() {
    if (!dir_.empty()) {
      std::error_code ec;
      // A folder without write permission would keep its entries from being deleted, so the
      // owner's rights are put back first. Errors go to ec, because a failed clean-up should not
      // throw.
      fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
      fs::remove_all(dir_, ec);
    }
  }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "needs " << missing_;
    ASSERT_TRUE(fs::exists(dir_ / "plain.exe") && fs::exists(dir_ / "branded.exe") && fs::exists(dir_ / "wide.png"))
        << "fixtures did not build";
    // One folder per test name, so a test can count or list its files without seeing another's.
    work_ = dir_ / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(work_);
  }

  fs::path copy(const std::string& fixture) {
    const fs::path to = work_ / fixture;
    fs::copy_file(dir_ / fixture, to, fs::copy_options::overwrite_existing);
    return to;
  }

  fs::path work_;
};

TEST_F(EmbedIcon, BrandsExecutablesWithAndWithoutResources) {
  for (const std::string fixture : {"plain.exe", "branded.exe"}) {
    SCOPED_TRACE(fixture);
    const fs::path exe = copy(fixture);
    const Bytes original = slurp(exe);
    // The linker's own checksum vouches for ours.
    const std::size_t field = velmor::pe::checksum_offset(original);
    // Zero means no checksum field was found. The same offset is used again after the embedding,
    // so the headers must not move.
    ASSERT_NE(field, 0u);
    EXPECT_EQ(u32(original, field), velmor::pe::image_checksum(original, field));
    const std::set<std::string> before = listing(exe);
    // Type 16 is the version resource and 1033 is US English. It is read before and after the run
    // to show that existing data survives byte for byte, not just by name.
    const Bytes version = resource(exe, 16, 1, 1033, work_ / "version.before");

    const e2e::Result r = e2e::run_launcher({"--embed-icon", exe.string(), (dir_ / "wide.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // Everything that was there stays; the icons and the group are added.
    std::set<std::string> want = before;
    // A union: an old key that disappears fails the comparison just as a missing new one does.
    want.merge(new_icon_keys());
    EXPECT_EQ(listing(exe), want);
    EXPECT_EQ(resource(exe, 16, 1, 1033, work_ / "version.after"), version);

    const Bytes group = resource(exe, 14, 1, 0, work_ / "group");
    // A 6-byte header and seven entries of 14 bytes: 6 + 7 * 14 = 104.
    ASSERT_EQ(group.size(), 104u);
    // Three little-endian 16-bit fields: reserved 0, type 1 for icons, and 7 images.
    EXPECT_EQ(Bytes(group.begin(), group.begin() + 6), (Bytes{0, 0, 1, 0, 7, 0}));
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
      const std::uint32_t side = static_cast<std::uint32_t>(kIconSizes[i]);
      SCOPED_TRACE(side);
      const fs::path png = work_ / ("icon" + std::to_string(i + 1) + ".png");
      const Bytes icon = resource(exe, 3, static_cast<int>(i + 1), 0, png);
      const std::size_t e = 6 + 14 * i;
      // Width and height are single bytes, and 256 is stored as 0: 256 & 255 = 0, while 48 stays
      // 48.
      EXPECT_EQ(group[e], side & 255);
      EXPECT_EQ(group[e + 1], side & 255);
      // Two 16-bit fields read as one number: planes in the low half, bits per pixel in the high
      // half.
      EXPECT_EQ(u32(group, e + 4), 1u | 32u << 16) << "planes 1, 32 bits per pixel";
      EXPECT_EQ(u32(group, e + 8), icon.size());
      // The entry's last two bytes name the type 3 resource holding its image, so entry 0 must
      // point to icon 1.
      EXPECT_EQ(group[e + 12] | group[e + 13] << 8, static_cast<int>(i + 1));

      // Square, and stretched: opaque from edge to edge, red left, blue right.
      const Picture p = decode(png);
      // These must be assertions that stop the test: at() does not check its range, so a wrong
      // size would read outside the pixels.
      ASSERT_EQ(p.width, side);
      ASSERT_EQ(p.height, side);
      ASSERT_EQ(p.rgba.size(), 4u * side * side);
      // Top, middle and bottom rows, for side 16 these are 0, 8 and 15. The source is twice as
      // wide as high, so an image fitted with margins instead of stretched would fail in the outer
      // rows.
      for (std::uint32_t y : {0u, side / 2, side - 1}) {
        const std::uint8_t* left = p.at(0, y);
        const std::uint8_t* right = p.at(side - 1, y);
        EXPECT_TRUE(left[0] > 200 && left[2] < 50 && left[3] == 255) << "left, row " << y;
        EXPECT_TRUE(right[2] > 200 && right[0] < 50 && right[3] == 255) << "right, row " << y;
      }
    }
    const Bytes after = slurp(exe);
    // The file's content has changed, so this passes only if the launcher wrote a newly computed
    // checksum.
    EXPECT_EQ(u32(after, field), velmor::pe::image_checksum(after, field));
  }
}

TEST_F(EmbedIcon, SecondRunThroughASymlinkReplacesTheFirst) {
  const fs::path exe = copy("plain.exe");
  // An unusual mode, so that a file recreated with default permissions would be noticed below.
  fs::permissions(exe, fs::perms(0750));
  const fs::path link = work_ / "link.exe";
  fs::create_symlink(exe, link);
  ASSERT_EQ(e2e::run_launcher({"--embed-icon", exe.string(), (dir_ / "wide.png").string()}).code, 0);
  const e2e::Result r = e2e::run_launcher({"--embed-icon", link.string(), (dir_ / "green.png").string()});
  ASSERT_EQ(r.code, 0) << r.err;

  // The link must still be a link, with the new icons in the file it points to.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0750));
  EXPECT_EQ(listing(exe), new_icon_keys()) << "one group, icons 1 to 7";
  resource(exe, 3, 7, 0, work_ / "last.png");
  const Picture big = decode(work_ / "last.png");
  ASSERT_EQ(big.width, 256u);
  const std::uint8_t* px = big.at(128, 128);
  EXPECT_TRUE(px[1] > 200 && px[0] < 50 && px[2] < 50) << "the second picture";
  std::set<std::string> left;
  // last.png is this test's own extract, so it is expected beside the program and the link.
  for (const auto& e : fs::directory_iterator(work_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"plain.exe", "link.exe", "last.png"})) << "no temporary file left";
}

TEST_F(EmbedIcon, BadInputLeavesTheFileUnchanged) {
  const Bytes plain = slurp(dir_ / "plain.exe");
  Bytes corrupt = plain;
  corrupt[0x3c] = 0xff;  // the PE header beyond the end
  corrupt[0x3d] = 0xff;
  spit(work_ / "text.png", as_bytes("this is not a picture\n"));

  // A null png means the good wide.png is used and the message must name the exe; otherwise the
  // message must name the png.
  struct Case {
    const char* what;
    Bytes exe;  // empty: no such file
    const char* png;
    const char* message;  // %s is the exe or the png argument
  } cases[] = {
      {"png that is not a PNG", plain, "text.png", "embed-icon: cannot read %s\n"},
      {"png that does not exist", plain, "none.png", "embed-icon: cannot read %s\n"},
      {"exe that is not PE", as_bytes("MZ but not much more"), nullptr, "embed-icon: cannot open %s for update\n"},
      {"truncated exe", Bytes(plain.begin(), plain.begin() + plain.size() / 2), nullptr,
       "embed-icon: cannot open %s for update\n"},
      {"corrupt PE header", corrupt, nullptr, "embed-icon: cannot open %s for update\n"},
      {"exe that does not exist", {}, nullptr, "embed-icon: cannot open %s for update\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path exe = work_ / "target.exe";
    // Clears the previous case's file, without which the case of a missing exe would find one.
    fs::remove(exe);
    if (!c.exe.empty()) spit(exe, c.exe);
    const fs::path png = c.png ? work_ / c.png : dir_ / "wide.png";
    const e2e::Result r = e2e::run_launcher({"--embed-icon", exe.string(), png.string()});
    EXPECT_EQ(r.code, 1);
    char want[512];
    std::snprintf(want, sizeof want, c.message, (c.png ? png : exe).c_str());
    EXPECT_EQ(r.err, want);
    if (!c.exe.empty()) {
      EXPECT_EQ(slurp(exe), c.exe);
    }
    // The tool must not create an exe that was not there.
    EXPECT_EQ(fs::exists(exe), !c.exe.empty());
    // text.png is in the folder throughout, so the count is 2 with target.exe and 1 without it.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), c.exe.empty() ? 1 : 2)
        << "no temporary file left";
  }
}

TEST_F(EmbedIcon, ExecutableThatCannotBeWrittenIsLeftAlone) {
  const fs::path exe = copy("plain.exe");
  const Bytes before = slurp(exe);
  e2e::Result r;
  if (geteuid() == 0) {
    // Root writes anything: run the tool as nobody on root's file instead.
    fs::permissions(work_, fs::perms(0755));
    // mkdtemp makes the folder accessible to its owner only, so the other user could not even
    // reach the files without this.
    fs::permissions(dir_, fs::perms(0755));
    fs::permissions(exe, fs::perms(0644));
    r = e2e::run_launcher({"--embed-icon", exe.string(), (dir_ / "wide.png").string()}, {}, 65534);
  } else {
    fs::permissions(exe, fs::perms(0444));
    // The folder is closed as well, because a writable one would still allow the file to be
    // replaced by a new one.
    fs::permissions(work_, fs::perms(0555));
    r = e2e::run_launcher({"--embed-icon", exe.string(), (dir_ / "wide.png").string()});
    // Restored before the checks, so that the work folder can be emptied in the teardown whatever
    // they find.
    fs::permissions(work_, fs::perms(0755));
  }
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "embed-icon: cannot open " + exe.string() + " for update\n");
  EXPECT_EQ(slurp(exe), before);
}

TEST_F(EmbedIcon, BrandedProgramsStillRunUnderWine) {
  if (!have("wine")) GTEST_SKIP() << "needs wine";
  // A Wine prefix of the test's own keeps the user's untouched and goes away with the temporary
  // folder.
  const fs::path prefix = work_ / "wine";
  // Without DISPLAY no window can open, and the empty override disables mscoree and mshtml, so a
  // new prefix does not ask to install Mono or Gecko.
  const std::string env = "env -u DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEPREFIX=" + q(prefix) + " ";
  for (const std::string fixture : {"plain.exe", "branded.exe"}) {
    SCOPED_TRACE(fixture);
    const fs::path exe = copy(fixture);
    ASSERT_EQ(e2e::run_launcher({"--embed-icon", exe.string(), (dir_ / "wide.png").string()}).code, 0);
    int rc = -1;
    std::string out = sh(env + "wine " + q(exe) + " 2>/dev/null", &rc);
    // Windows programs end text lines with CR LF; dropping the CR lets the output compare with
    // plain newlines.
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(rc, 0);
    // The program reads its own resources through Windows calls: the group size matches the 104
    // bytes checked above, and ids 1, 4 and 7 are the 16, 48 and 256 pixel images.
    EXPECT_EQ(out, "group 104\nversion " + std::string(fixture == "branded.exe" ? "yes" : "no") +
                       "\n"
                       "icon 16 id 1 png yes width 16\n"
                       "icon 48 id 4 png yes width 48\n"
                       "icon 256 id 7 png yes width 256\n");
  }
  // Wine's server can outlive the program, so it is stopped before the teardown deletes its
  // prefix.
  sh(env + "wineserver -k 2>/dev/null");
}

}  // namespace
