#include "windows/origin.h"

#include <gtest/gtest.h>

using namespace velmor;

TEST(Origin, OfUrls) {
  struct Case { const char* url; const char* origin; } cases[] = {
      {"https://example.com:443/a?b#c", "https://example.com"},
      {"HTTPS://Example.COM:443/x", "https://Example.COM"},  // scheme lowered, host case kept
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://127.0.0.1:8080/page.html", "http://127.0.0.1:8080"},
      {"https://host:80/", "https://host:80"},  // 80 is only http's default
      {"http://host:0/", "http://host"},
      {"http://[::1]/", "http://[::1]"},        // the last colon is inside the brackets
      {"http://[::1]:443/", "http://[::1]:443"},
      {"https://[::1]:443/", "https://[::1]"},
      {"http://host?q=1", "http://host"},
      {"http://host#frag", "http://host"},
      {"custom://", "custom://"},
      {"file:///tmp/a.html", "file://"},
      {"FILE://server/share", "file://"},
      {"http://user:secret@example.com:80/", "http://example.com"},
      {"http://trusted.example@evil.example/", "http://evil.example"},
      {"about:blank", "null"},
      {"", "null"},
  };
  for (auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(Origin, FileUrlsOfPaths) {
  struct Case { const char* path; const char* url; } cases[] = {
      {"/home/u/app/index.html", "file:///home/u/app/index.html"},
      {"C:\\Apps\\x y\\index.html", "file:///C:/Apps/x%20y/index.html"},
      {"//twice", "file:////twice"},  // only one leading slash is dropped
      {"/a/#?%\"<>", "file:///a/%23%3F%25%22%3C%3E"},
      {"/keep/:-._~!$&'()*+,;=@", "file:///keep/:-._~!$&'()*+,;=@"},
      {"/caf\xc3\xa9", "file:///caf%C3%A9"},
      {"", "file:///"},
  };
  for (auto& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

TEST(Origin, PageAddresses) {
  EXPECT_EQ(page_url("http://localhost:3000/"), "http://localhost:3000/");
  EXPECT_EQ(page_url("https://example.com/a b"), "https://example.com/a b");
  EXPECT_EQ(page_url("HTTP://example.com/"), "file:///HTTP://example.com/");  // case-sensitive
  EXPECT_EQ(page_url("/srv/app/index.html"), "file:///srv/app/index.html");
}
