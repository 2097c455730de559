// Network-share file URLs (file://server/share/path) served by the launcher
// with byte ranges, read through GIO. A local folder stands in for the
// network (VELMOR_TEST_SHARE_ROOT): the same reading and range code serves
// it as it serves smb:// locations.
#include <gtest/gtest.h>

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

}  // namespace
