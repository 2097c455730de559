// The scripts compiled into the launcher arrive byte for byte: text that is
// not ASCII (also a character across the 8000th byte), a raw-literal closing
// sequence, and folders of parts joined in name order.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "embed_fixture.h"
#include "page_scripts.h"

namespace {

using std::string_view;

string_view bytes(const char8_t* s) { return {reinterpret_cast<const char*>(s), std::char_traits<char8_t>::length(s)}; }

TEST(PageScripts, NonAsciiScriptSurvivesByteForByte) {
  string_view s = velmor::embed_fixture::utf8_js;
  EXPECT_EQ(s.size(), 8070u);
  EXPECT_EQ(s.substr(0, 2), "//");
  EXPECT_EQ(s.find(bytes(u8"\u00e9")), 7999u);
  EXPECT_NE(s.find(bytes(u8"const greeting = 'R\u00e9pondre \u2713 \U0001F600';\n")), string_view::npos);
  EXPECT_TRUE(s.ends_with("const closer = ')velmorjs\"';\n"));
  EXPECT_EQ(s.find('\0'), string_view::npos);
}

TEST(PageScripts, FolderPartsJoinInNameOrder) {
  EXPECT_EQ(velmor::embed_fixture::joined_js,
            "// first part\nconst first = 1;\n// second part\nconst second = 2;\n");
  // The page library is such a folder: its first part opens the closure the
  // last one closes.
  string_view lib = velmor::page::velm_js;
  EXPECT_TRUE(lib.starts_with("// velmor page client library")) << lib.substr(0, 60);
  EXPECT_TRUE(lib.ends_with("})();\n"));
  EXPECT_NE(lib.find("const velm = {"), string_view::npos);
}

}  // namespace
