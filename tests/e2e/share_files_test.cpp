// Network-share file URLs (file://server/share/path) served by the launcher
// with byte ranges, read through GIO: from a real Samba share on loopback
// (smbd, read through GVfs's smb backend), and from a local folder that
// stands in for the network (VELMOR_TEST_SHARE_ROOT) for the range cases.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "web_util.h"

namespace {

using namespace e2e;

struct Share {
  std::string root;
  Share() {
    char tmpl[] = "/tmp/velmor-share-XXXXXX";
    root = ::mkdtemp(tmpl);
    sh("mkdir -p " + root + "/testhost/share");
    write_file(root + "/testhost/share/page.html",
               "<!doctype html><title>share</title><script>window.report = (tag, v) => window.__invoke("
               "JSON.stringify({method: 'report', params: {tag, v}}));"
               "addEventListener('DOMContentLoaded', () => report('ready', location.href));</script>");
    std::string data;
    for (int i = 0; i < 1000; ++i) data += static_cast<char>('a' + i % 26);
    write_file(root + "/testhost/share/data.bin", data);
    write_file(root + "/testhost/share/with space.txt", "spaced");
  }
  ~Share() { sh("rm -rf " + root); }
};

TEST(ShareFiles, ServedWithByteRanges) {
  Share s;
  Page p(with_env(launch(kProbePath), {{"VELMOR_TEST_SHARE_ROOT", s.root}}));
  p.ready();
  p.eval("location.href = 'file://testhost/share/page.html'");
  ASSERT_FALSE(p.report("ready").is_null());
  // Reported under the file URL it was asked for.
  EXPECT_TRUE(p.backend().wait_for(R"(NAV {"window":"main","kind":"finish","url":"file://testhost/share/page.html"})", 10s));
  auto get = [&](const std::string& file, const std::string& range) {
    std::string js = "(() => { const x = new XMLHttpRequest(); x.open('GET', '" + file + "', false); " +
                     (range.empty() ? "" : "x.setRequestHeader('Range', '" + range + "'); ") +
                     "try { x.send(); } catch (e) { return 'failed'; } return [x.status, x.getResponseHeader('Content-Range'), "
                     "x.getResponseHeader('Content-Length'), x.getResponseHeader('Access-Control-Allow-Origin'), "
                     "x.responseText.length, x.responseText.slice(0, 3)]; })()";
    return p.value(js).dump();
  };
  struct Case {
    std::string range, want;
  };
  for (const Case& c : {
           Case{"", R"([200,null,"1000","*",1000,"abc"])"},
           Case{"bytes=0-", R"([206,"bytes 0-999/1000","1000","*",1000,"abc"])"},
           Case{"bytes=100-199", R"([206,"bytes 100-199/1000","100","*",100,"wxy"])"},
           Case{"bytes=100-5000", R"([206,"bytes 100-999/1000","900","*",900,"wxy"])"},
           Case{"bytes=2000-", R"([200,null,"1000","*",1000,"abc"])"},
           Case{"bytes=-500", R"([200,null,"1000","*",1000,"abc"])"},
           Case{"items=1-2", R"([200,null,"1000","*",1000,"abc"])"},
       }) {
    EXPECT_EQ(get("data.bin", c.range), c.want) << c.range;
  }
  EXPECT_EQ(get("with%20space.txt", ""), R"([200,null,"6","*",6,"spa"])");
  // A file that is not there is the browser's failure to load.
  EXPECT_EQ(get("missing.bin", ""), R"("failed")");
}

// The engine removes dot segments before a URL is decoded, so encoded
// separators and dots must not lead out of the share once decoded.
TEST(ShareFiles, EncodedSeparatorsStayInTheShare) {
  Share s;
  write_file(s.root + "/secret.txt", "secret");
  write_file(s.root + "/testhost/secret.txt", "secret");
  sh("mkdir -p '" + s.root + "/testhost/share/sub'");
  write_file(s.root + "/testhost/share/sub/inner.txt", "inner");
  Page p(with_env(launch(kProbePath), {{"VELMOR_TEST_SHARE_ROOT", s.root}}));
  p.ready();
  p.eval("location.href = 'file://testhost/share/page.html'");
  ASSERT_FALSE(p.report("ready").is_null());
  auto read = [&](const std::string& file) {
    return p.value("(() => { const x = new XMLHttpRequest(); x.open('GET', '" + file +
                   "', false); try { x.send(); } catch (e) { return 'failed'; } return x.responseText; })()")
        .dump();
  };
  struct Case {
    std::string file, want;
  };
  for (const Case& c : {
           Case{"..%2F..%2Fsecret.txt", R"("failed")"},
           Case{"..%5C..%5Csecret.txt", R"("failed")"},
           Case{"..%2Fsecret.txt", R"("failed")"},
           Case{"sub%2F..%2F..%2F..%2Fsecret.txt", R"("failed")"},
           Case{"sub%2Finner.txt", R"("failed")"},
           Case{"sub/%2E%2E%2F%2E%2E%2F..%2Fsecret.txt", R"("failed")"},
           // What the engine resolves itself stays as it was.
           Case{"sub/inner.txt", R"("inner")"},
           Case{"sub/../sub/inner.txt", R"("inner")"},
           Case{"sub/%2e%2e/sub/inner.txt", R"("inner")"},
       }) {
    EXPECT_EQ(read(c.file), c.want) << c.file;
  }
}

// A file cut short while the page streams it: the page's read ends or
// fails, nothing else happens to the launcher.
TEST(ShareFiles, AFileThatShrinksMidStream) {
  Share s;
  sh("head -c 64M /dev/zero > '" + s.root + "/testhost/share/big.bin'");
  Page p(with_env(launch(kProbePath), {{"VELMOR_TEST_SHARE_ROOT", s.root}}));
  p.ready();
  p.eval("location.href = 'file://testhost/share/page.html'");
  ASSERT_FALSE(p.report("ready").is_null());
  p.eval("(async () => { const r = await fetch('big.bin'); const rd = r.body.getReader(); let n = 0; "
         "for (let first = true;; first = false) { const { done, value } = await rd.read(); if (done) break; "
         "n += value.length; if (first) report('started', n); } report('read', n); })()"
         ".catch((e) => report('read', 'error'))");
  ASSERT_FALSE(p.report("started").is_null());
  sh("truncate -s 1M '" + s.root + "/testhost/share/big.bin'");
  Json read = p.report("read", 60s);
  EXPECT_TRUE(read.is_string() || read.as_number() < 64.0 * 1024 * 1024) << read.dump();
  // Still serving.
  EXPECT_EQ(p.value("1 + 1").dump(), "2");
}

// smbd on 127.0.0.1:445 sharing a folder as "share" to guests. Skipped
// where smbd cannot listen there (it needs the port to itself).
class SambaShare {
 public:
  explicit SambaShare(const std::string& dir) : dir_(dir) {
    sh("mkdir -p '" + dir + "/share' '" + dir + "/state/ncalrpc'");
    write_file(dir + "/smb.conf", "[global]\nserver role = standalone server\nmap to guest = Bad User\n"
                                  "guest account = " + sh("id -un") + "\ninterfaces = 127.0.0.1\n"
                                  "bind interfaces only = yes\nsmb ports = 445\ndisable netbios = yes\n"
                                  "pid directory = " + dir + "/state\nlock directory = " + dir + "/state\n"
                                  "state directory = " + dir + "/state\ncache directory = " + dir + "/state\n"
                                  "private dir = " + dir + "/state\nncalrpc dir = " + dir + "/state/ncalrpc\n"
                                  "log file = " + dir + "/state/log\nload printers = no\nprinting = bsd\n"
                                  "printcap name = /dev/null\n[share]\npath = " + dir + "/share\nguest ok = yes\n"
                                  "read only = yes\n");
    if (port_open()) return;  // someone else's server: not ours to use
    pid_ = ::fork();
    if (pid_ == 0) {
      // Its own process group: smbd signals its group when it stops.
      ::setsid();
      ::execlp("smbd", "smbd", "--foreground", "--no-process-group", "-s", (dir + "/smb.conf").c_str(),
               static_cast<char*>(nullptr));
      _exit(127);
    }
    up_ = eventually([&] { return port_open(); }, 5s);
  }
  ~SambaShare() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool up() const { return up_; }
  std::string folder() const { return dir_ + "/share"; }

 private:
  static bool port_open() {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(445);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(c);
    return open;
  }
  std::string dir_;
  pid_t pid_ = -1;
  bool up_ = false;
};

TEST(ShareFiles, ReadFromARealSambaShare) {
  Share local;  // only for its folder
  SambaShare smb(local.root + "/samba");
  if (!smb.up()) GTEST_SKIP() << "smbd cannot listen on 127.0.0.1:445 here";
  sh("cp '" + local.root + "/testhost/share/page.html' '" + local.root + "/testhost/share/data.bin' '" + smb.folder() + "/'");
  Page p(launch(kProbePath));
  p.ready();
  p.eval("location.href = 'file://127.0.0.1/share/page.html'");
  ASSERT_FALSE(p.report("ready", 40s).is_null());
  EXPECT_EQ(p.value("(() => { const x = new XMLHttpRequest(); x.open('GET', 'data.bin', false); "
                    "x.setRequestHeader('Range', 'bytes=100-199'); x.send(); "
                    "return [x.status, x.getResponseHeader('Content-Range'), x.responseText.slice(0, 3)]; })()")
                .dump(),
            R"([206,"bytes 100-199/1000","wxy"])");
  EXPECT_EQ(p.value("(() => { const x = new XMLHttpRequest(); x.open('GET', 'data.bin', false); x.send(); "
                    "return [x.status, x.responseText.length]; })()")
                .dump(),
            "[200,1000]");
}

}  // namespace
