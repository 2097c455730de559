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

}  // namespace
}  // namespace velmor
