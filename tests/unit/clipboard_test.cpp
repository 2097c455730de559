/*
 * Feeds literal values to the clipboard text helpers and compares what comes back. The file lists
 * are written in both formats and parsed again, so writers and parsers must agree. The snapshot
 * test keeps one record and fills it step by step, so each later check sees the earlier fields
 * still set.
 */
#include "system/clipboard.h"

#include <gtest/gtest.h>

using namespace velmor;

TEST(ClipboardFormats, ImagePayload) {
  struct Case {
    std::string_view field, payload;
  } cases[] = {
      {"data:image/png;base64,iVBO", "iVBO"},
      {"data:image/png;base64,a,b", "a,b"},  // the first comma ends the header
      {"data:nocomma", ""},
      {"iVBORw0KGgo=", "iVBORw0KGgo="},
      {"/tmp/x.png", "/tmp/x.png"},
  };
  // The field is printed on failure because all the cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(image_payload(c.field), c.payload) << c.field;
}

TEST(ClipboardFormats, FileListsBothWays) {
  std::vector<std::string> uris = {"file:///tmp/a%20b", "file:///c"};
  EXPECT_EQ(uri_list_text(uris), "file:///tmp/a%20b\r\nfile:///c\r\n");
  EXPECT_EQ(gnome_copied_files_text(uris), "copy\nfile:///tmp/a%20b\nfile:///c");
  EXPECT_EQ(uris_of_uri_list(uri_list_text(uris)), uris);
  EXPECT_EQ(uris_of_gnome_copied_files(gnome_copied_files_text(uris)), uris);
  // What other programs write: comments, LF only, a trailing NUL, "cut".
  EXPECT_EQ(uris_of_uri_list("# from a browser\nfile:///c\n\nfile:///d"), (std::vector<std::string>{"file:///c", "file:///d"}));
  // The explicit length of 15 is 3 + 1 + 9 + 1 + 1 and keeps the final NUL, which a plain C string
  // would lose.
  EXPECT_EQ(uris_of_gnome_copied_files(std::string("cut\nfile:///c\n\0", 15)), std::vector<std::string>{"file:///c"});
  EXPECT_TRUE(uris_of_gnome_copied_files("copy").empty());
  EXPECT_TRUE(uris_of_uri_list("").empty());
}

TEST(ClipboardFormats, Snapshot) {
  ClipSnapshot s;
  s.count = 4;
  EXPECT_EQ(snapshot_json(s),
            R"({"kind":"empty","changeCount":4,"text":null,"html":null,"paths":[],"image":null,"imageSize":null,)"
            R"("color":null,"concealed":false,"sourceApp":null,"sourceURL":null})");
  s.text = "a\tb";
  s.html = "<b>x</b>";
  EXPECT_NE(snapshot_json(s).find(R"("kind":"text","changeCount":4,"text":"a\tb","html":"<b>x</b>")"), std::string::npos);
  s.image = "/tmp/velmor-clip-1-4.png";
  s.image_width = 3;
  s.image_height = 2;
  // Text and html are still set here, so this also shows that an image outranks text.
  EXPECT_NE(snapshot_json(s).find(R"("kind":"image")"), std::string::npos);
  EXPECT_NE(snapshot_json(s).find(R"("image":"/tmp/velmor-clip-1-4.png","imageSize":{"width":3,"height":2})"),
            std::string::npos);
  // Files win over everything, an empty list included.
  s.files = true;
  EXPECT_NE(snapshot_json(s).find(R"("kind":"files")"), std::string::npos);
  s.paths = {"/a \"b\""};
  EXPECT_NE(snapshot_json(s).find(R"("paths":["/a \"b\""])"), std::string::npos);

  EXPECT_EQ(unreadable_snapshot_json(7), R"({"kind":"empty","changeCount":7})");
  // The largest 32-bit unsigned value; passing through a signed int would print -1.
  EXPECT_EQ(count_json(4294967295u), R"({"changeCount":4294967295})");
  EXPECT_EQ(snapshot_image_name("/tmp", 12, 3), "/tmp/velmor-clip-12-3.png");
  EXPECT_EQ(snapshot_image_name("/tmp/", 12, 3), "/tmp/velmor-clip-12-3.png");
  // The last digit is 1 when both numbers are equal and 0 when they differ.
  EXPECT_EQ(clipchange_line(5, 5), "CLIPCHANGE 5 1");
  EXPECT_EQ(clipchange_line(6, 5), "CLIPCHANGE 6 0");
}
