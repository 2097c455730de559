#include "launcher/line_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmor::LineCutter;

namespace {

// Feeds `bytes` in reads of `chunk` bytes, as the reader does; the lines cut.
std::vector<std::string> cut(LineCutter& c, std::string bytes, std::size_t chunk) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size(); at += chunk)
    c.feed(bytes.data() + at, std::min(chunk, bytes.size() - at),
           [&](char* l, std::size_t n) { lines.emplace_back(l, n); });
  return lines;
}

}  // namespace

TEST(LineCutter, SplitAndJoinedLines) {
  LineCutter c;
  EXPECT_EQ(cut(c, "a\nbc\r\n\nlong line\nta", 3), (std::vector<std::string>{"a", "bc\r", "", "long line"}));
  EXPECT_EQ(c.pending(), "ta");
  EXPECT_EQ(cut(c, "il\n", 4096), std::vector<std::string>{"tail"});
  EXPECT_EQ(c.pending(), "");
}

TEST(LineCutter, GivesBackTheBufferOfALongLine) {
  LineCutter c;
  const std::string big(8 << 20, 'x');
  // The long line ends inside a read that also starts the next line.
  auto lines = cut(c, big + "\nnext", 4096);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), big.size());
  EXPECT_EQ(c.pending(), "next");
  EXPECT_LE(c.capacity(), LineCutter::kKeep);
  // Ordinary split lines keep their buffer for reuse.
  lines = cut(c, "\n" + std::string(1000, 'y') + "\n" + std::string(1000, 'z'), 700);
  EXPECT_EQ(lines, (std::vector<std::string>{"next", std::string(1000, 'y')}));
  const std::size_t kept = c.capacity();
  EXPECT_GE(kept, 1000u);
  cut(c, "\n", 1);
  EXPECT_EQ(c.capacity(), kept);
}

TEST(LineCutter, AFeedFromInsideACallbackKeepsTheOrderAndTheHeldLine) {
  // A handler that runs a nested main loop reads on from inside its own
  // callback: the lines left in the read it interrupted come before the new
  // ones, and the line it holds is not touched.
  LineCutter c;
  std::vector<std::string> lines;
  std::string first = "spl", rest = "it\nb\nc\npart", more = "ial\nd\n";
  std::string held_after;
  c.feed(first.data(), first.size(), [&](char* l, std::size_t n) { lines.emplace_back(l, n); });
  c.feed(rest.data(), rest.size(), [&](char* l, std::size_t n) {
    lines.emplace_back(l, n);
    if (lines.size() == 1) {
      c.feed(more.data(), more.size(), [&](char* l2, std::size_t n2) { lines.emplace_back(l2, n2); });
      held_after.assign(l, n);
    }
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"split", "b", "c", "partial", "d"}));
  EXPECT_EQ(held_after, "split");
  EXPECT_EQ(c.pending(), "");
}
