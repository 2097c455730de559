/*
 * Checks the plain conversions around a dialog: a kind's name to its enum value, a comma list to
 * file patterns, a typed path to one with an extension, long or broken text to something fit to
 * show, and a result to JSON text. They take values and return values, so no dialog is opened and
 * the tests share no state. Two different limits are in play: prompt answers are measured in
 * UTF-16 units, dialog texts in bytes.
 */
#include "services/dialog_request.h"

#include <gtest/gtest.h>

using namespace velmor;

TEST(DialogRequest, KindsByName) {
  EXPECT_EQ(dialog_kind("alert"), DialogKind::alert);
  EXPECT_EQ(dialog_kind("confirm"), DialogKind::confirm);
  EXPECT_EQ(dialog_kind("prompt"), DialogKind::prompt);
  EXPECT_EQ(dialog_kind("save"), DialogKind::save);
  EXPECT_EQ(dialog_kind("dir"), DialogKind::dir);
  EXPECT_EQ(dialog_kind("openmulti"), DialogKind::open_multi);
  // Anything else, other cases included, opens one file.
  for (const char* other : {"open", "", "Alert", "openMulti", "alert "}) EXPECT_EQ(dialog_kind(other), DialogKind::open) << other;
}

// Each non-empty piece yields one pattern in the name, one extension and one glob. The globs spell
// each letter as a two-case bracket, "md" becoming "*.[mM][dD]", so they match whatever the case
// of the file name.
TEST(DialogRequest, FileTypeLists) {
  struct Case {
    const char* list;
    const char* name;
    // Left empty when the row does not compare globs, as for ",,md,, txt,", which is checked on
    // its own after the loop.
    std::vector<std::string> globs;
  };
  const Case cases[] = {
      {"md,txt", "*.md;*.txt", {"*.[mM][dD]", "*.[tT][xX][tT]"}},
      // Empty pieces go, nothing is trimmed: a space stays in its pattern.
      {",,md,, txt,", "*.md;*. txt", {}},
      {"", "", {}},
      {",,,", "", {}},
      {"tar.gz", "*.tar.gz", {"*.[tT][aA][rR].[gG][zZ]"}},
      // Glob characters in an extension are taken literally; digits as they are.
      {"a*[1]", "*.a*[1]", {"*.[aA][*][[]1[]]"}},
  };
  for (const auto& c : cases) {
    FileTypes t = parse_file_types(c.list);
    EXPECT_EQ(t.name, c.name) << c.list;
    if (!c.globs.empty()) {
      EXPECT_EQ(t.globs, c.globs) << c.list;
    }
    // Holds for skipped rows too: extensions and globs run in parallel, so one index serves both.
    EXPECT_EQ(t.globs.size(), t.extensions.size());
  }
  FileTypes spaced = parse_file_types(",,md,, txt,");
  EXPECT_EQ(spaced.extensions, (std::vector<std::string>{"md", " txt"}));
  EXPECT_EQ(spaced.globs[1], "*. [tT][xX][tT]");
}

// Only the last path component decides: the dot in "a.b/notes" does not count, nor does the
// leading dot of ".hidden". A path ending in a slash has no name to extend and comes back
// unchanged.
TEST(DialogRequest, DefaultExtensionOnlyWhenNoneTyped) {
  EXPECT_EQ(with_default_extension("/tmp/notes", "md"), "/tmp/notes.md");
  EXPECT_EQ(with_default_extension("/tmp/notes.txt", "md"), "/tmp/notes.txt");
  EXPECT_EQ(with_default_extension("/tmp/.hidden", "md"), "/tmp/.hidden.md");
  EXPECT_EQ(with_default_extension("/tmp/a.b/notes", "md"), "/tmp/a.b/notes.md");
  EXPECT_EQ(with_default_extension("/tmp/notes", ""), "/tmp/notes");
  EXPECT_EQ(with_default_extension("/tmp/", "md"), "/tmp/");
}

TEST(DialogRequest, PromptTextIsCutInUtf16Units) {
  // The limit is therefore 2047 units; for plain ASCII that is also 2047 bytes.
  EXPECT_EQ(truncate_utf16_units(std::string(3000, 'a'), kPromptMaxUnits), std::string(2047, 'a'));
  EXPECT_EQ(truncate_utf16_units("short", kPromptMaxUnits), "short");
  // é is one unit, 😀 two: never cut inside a character.
  EXPECT_EQ(truncate_utf16_units("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
  // "a" takes one unit and the emoji two, 3 in total, so a limit of 2 drops all four of its bytes.
  EXPECT_EQ(truncate_utf16_units("a\xF0\x9F\x98\x80", 2), "a");
  EXPECT_EQ(truncate_utf16_units("a\xF0\x9F\x98\x80", 3), "a\xF0\x9F\x98\x80");
}

// No answer is the bare word null, which stays distinct from an empty list, "[]", and from text,
// which is always quoted and escaped.
TEST(DialogRequest, Answers) {
  EXPECT_EQ(answer_bool(true), "true");
  EXPECT_EQ(answer_bool(false), "false");
  EXPECT_EQ(answer_text(std::nullopt), "null");
  EXPECT_EQ(answer_text(std::string("a \"b\"\n")), R"("a \"b\"\n")");
  EXPECT_EQ(answer_paths(std::nullopt), "null");
  EXPECT_EQ(answer_paths(std::vector<std::string>{}), "[]");
  EXPECT_EQ(answer_paths(std::vector<std::string>{"/a b", "/c\\d"}), R"(["/a b","/c\\d"])");
}

TEST(DialogRequest, EmptyMessageTakesTheTitle) {
  EXPECT_EQ(message_or_title("", "App"), "App");
  EXPECT_EQ(message_or_title("Hi", "App"), "Hi");
}

// Each invalid byte here becomes its own three-byte U+FFFD, so "\xc0\xaf" gives two. The limit
// applies to the repaired text, and the ellipsis is added on top, so a cut result can exceed the
// limit by 3 bytes.
TEST(DialogRequest, TextsAreMadeValidAndCutBeforeLayout) {
  const std::string ellipsis = "\xe2\x80\xa6";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"caf\xc3", "caf\xef\xbf\xbd"},
      {"a\xff" "b\xc0\xaf", "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd"},
      {std::string(kDialogTextMaxBytes, 'x'), std::string(kDialogTextMaxBytes, 'x')},
      {std::string(kDialogTextMaxBytes + 1, 'x'), std::string(kDialogTextMaxBytes, 'x') + ellipsis},
      // A character across the limit is left out whole.
      {std::string(kDialogTextMaxBytes - 1, 'x') + "\xe2\x82\xac", std::string(kDialogTextMaxBytes - 1, 'x') + ellipsis},
      // Replacements that grow the text past the limit are cut too.
      {std::string(kDialogTextMaxBytes, '\xff'),
       [] {
         // Builds as many whole three-byte replacements as fit; with a limit of 10 that would be 9
         // bytes.
         std::string r;
         while (r.size() + 3 <= kDialogTextMaxBytes) r += "\xef\xbf\xbd";
         return r;
       }() + ellipsis},
  };
  for (const auto& c : cases) {
    std::string got = dialog_text(c.in);
    EXPECT_EQ(got.size(), c.out.size()) << c.in.substr(0, 20);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts; the size check
    // above gives the first clue.
    EXPECT_TRUE(got == c.out) << c.in.substr(0, 20);
  }
}
