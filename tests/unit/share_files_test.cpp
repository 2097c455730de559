// Share URLs that decoding would turn into a path outside their share.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "web/share_files.h"

namespace velmor {
namespace {

TEST(ShareLocations, DecodedSeparatorsAndDotsAreRefused) {
  struct Case {
    std::string_view url;
    std::optional<std::string> location;
  };
  for (const Case& c : {
           Case{"file://host/share/..%2F..%2Fsecret.txt", std::nullopt},
           Case{"file://host/share/..%5C..%5Csecret.txt", std::nullopt},
           Case{"file://host/share/a%2fb.txt", std::nullopt},
           Case{"file://host/share/a%5cb.txt", std::nullopt},
           Case{"file://host/share/%2E%2E/secret.txt", std::nullopt},
           Case{"file://host/share/.%2e", std::nullopt},
           Case{"file://host/share/../secret.txt", std::nullopt},
           Case{"file://host/share/x\\..\\..\\secret.txt", std::nullopt},
           Case{"file://%2E%2E/secret.txt", std::nullopt},
           // Dots that are part of a name, and separators as they were.
           Case{"file://host/share/..a/b..", "smb://host/share/..a/b.."},
           Case{"file://host/share/%2E%2E%2Etxt", "smb://host/share/...txt"},
           Case{"file://host/share/./a", "smb://host/share/./a"},
           Case{"file://host/share\\dir\\a.txt", "smb://host/share/dir/a.txt"},
           Case{"file://host/share/a%2/b", "smb://host/share/a%20b"},
       }) {
    EXPECT_EQ(share_location(c.url), c.location) << c.url;
  }
  EXPECT_EQ(share_location("file://host/share/..%2Fsecret.txt", "/tmp/root"), std::nullopt);
  EXPECT_EQ(share_location("file://host/share/sub/a.txt", "/tmp/root"), "file:///tmp/root/host/share/sub/a.txt");
}

// Streams read at once only while the launcher's memory stays near where it
// was when streaming began, and the pace is shared: one stream ending
// does not reset it for the others.
TEST(StreamPace, ReadsAtOnceOnlyWhileThePageKeepsUp) {
  StreamPace pace(1000, 500);
  pace.begin(10000);
  EXPECT_TRUE(pace.at_once());
  struct Step {
    long resident_kb;
    bool at_once;
  };
  for (const Step& s : {
           Step{10900, true},   // within the high mark
           Step{11001, false},  // past it: through the worker
           Step{10700, false},  // falling, not yet below the low mark
           Step{10499, true},   // below it: at once again
           Step{10999, true},
       }) {
    pace.looked(s.resident_kb);
    EXPECT_EQ(pace.at_once(), s.at_once) << s.resident_kb;
  }
  pace.looked(12000);
  pace.begin(50000);  // a second stream keeps the first one's start
  pace.end();
  pace.looked(10600);
  EXPECT_FALSE(pace.at_once());
  pace.end();
  pace.begin(20000);  // a new first stream starts afresh
  EXPECT_TRUE(pace.at_once());
  pace.looked(20900);
  EXPECT_TRUE(pace.at_once());

  int looks = 0;
  for (unsigned i = 0; i < 3 * StreamPace::kPiecesPerLook; ++i) looks += pace.due();
  EXPECT_EQ(looks, 3);
}

}  // namespace
}  // namespace velmor
