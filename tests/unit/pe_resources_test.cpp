// The PE resource writer on small images built here, byte by byte.
#include "launcher/pe_resources.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace velmor::pe;

namespace {

constexpr std::uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000;
constexpr std::size_t kCoff = 0x44, kOpt = 0x58;

std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

struct Sec {
  std::string name;
  Bytes raw;  // padded to the file alignment when laid out
  std::uint32_t vsize = 0;
};

struct Plan {
  bool plus = true;
  std::uint32_t section_align = kSectionAlign;  // below a page: each section's RVA is its file offset
  std::uint32_t size_of_headers = 0x400;
  std::vector<Sec> sections;
  int rsrc_section = -1;  // index whose raw data is a resource tree (built at its VA)
  std::vector<Resource> resources;
  Bytes overlay;
  std::uint32_t symbols_in_overlay = 0;  // offset within the overlay, +1 (0: none)
  std::uint32_t cert_in_overlay = 0, cert_len = 0;  // the same
};

struct Image {
  Bytes file;
  std::size_t opt_size;
  std::size_t dirs() const { return kOpt + (opt_size == 0xf0 ? 112 : 96); }
  std::size_t section(std::size_t i) const { return kOpt + opt_size + 40 * i; }
};

Image layout(const Bytes& f) { return Image{f, u16(f, kCoff + 16)}; }

// A minimal image: DOS header, PE header, optional header, section table,
// the sections' data, then the overlay.
Image make_image(Plan s) {
  Image img{Bytes(s.size_of_headers, 0), s.plus ? std::size_t{0xf0} : std::size_t{0xe0}};
  Bytes& f = img.file;
  f[0] = 'M';
  f[1] = 'Z';
  set32(f, 0x3c, 0x40);
  std::memcpy(f.data() + 0x40, "PE\0\0", 4);
  set16(f, kCoff, s.plus ? 0x8664 : 0x14c);
  set16(f, kCoff + 2, static_cast<std::uint32_t>(s.sections.size()));
  set16(f, kCoff + 16, static_cast<std::uint32_t>(img.opt_size));
  set16(f, kOpt, s.plus ? 0x20b : 0x10b);
  set32(f, kOpt + 32, s.section_align);
  set32(f, kOpt + 36, kFileAlign);
  set32(f, kOpt + 60, s.size_of_headers);
  set32(f, img.dirs() - 4, 16);
  std::uint32_t va = s.section_align, raw = align(s.size_of_headers, kFileAlign);
  for (std::size_t i = 0; i < s.sections.size(); ++i) {
    Sec& sec = s.sections[i];
    if (s.section_align < kSectionAlign) va = raw;
    if (static_cast<int>(i) == s.rsrc_section) {
      sec.raw = build_resource_section(s.resources, va);
      set32(f, img.dirs() + 16, va);
      set32(f, img.dirs() + 20, static_cast<std::uint32_t>(sec.raw.size()));
    }
    const std::uint32_t vsize = sec.vsize ? sec.vsize : static_cast<std::uint32_t>(sec.raw.size());
    const std::uint32_t raw_size = align(static_cast<std::uint32_t>(sec.raw.size()), kFileAlign);
    const std::size_t h = img.section(i);
    std::memcpy(f.data() + h, sec.name.data(), sec.name.size());
    set32(f, h + 8, vsize);
    set32(f, h + 12, va);
    set32(f, h + 16, raw_size);
    set32(f, h + 20, raw_size ? raw : 0);
    if (raw_size) {
      f.resize(raw, 0);
      f.insert(f.end(), sec.raw.begin(), sec.raw.end());
      f.resize(raw + raw_size, 0);
      raw += raw_size;
    }
    va += align(vsize, s.section_align);
  }
  set32(f, kOpt + 56, va);
  const std::uint32_t overlay_at = static_cast<std::uint32_t>(f.size());
  f.insert(f.end(), s.overlay.begin(), s.overlay.end());
  if (s.symbols_in_overlay) set32(f, kCoff + 8, overlay_at + s.symbols_in_overlay - 1);
  if (s.cert_in_overlay) {
    set32(f, img.dirs() + 32, overlay_at + s.cert_in_overlay - 1);
    set32(f, img.dirs() + 36, s.cert_len);
  }
  return img;
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

IconImages icons(std::uint8_t seed) {
  IconImages im;
  for (std::size_t i = 0; i < im.size(); ++i) im[i] = pattern(100 + 37 * i, static_cast<std::uint8_t>(seed + i));
  return im;
}

Resource res(std::uint32_t type, std::uint32_t name, std::uint32_t lang, Bytes data) {
  return Resource{ResourceKey::of(type), ResourceKey::of(name), lang, 0, std::move(data)};
}

// What embed_icons must leave: `before` with the icons and the group put in.
std::vector<Resource> expected_after(std::vector<Resource> before, const IconImages& im) {
  for (std::size_t i = 0; i < im.size(); ++i) put_resource(before, res(kRtIcon, static_cast<std::uint32_t>(i + 1), 0, im[i]));
  put_resource(before, res(kRtGroupIcon, 1, 0, icon_group_directory(im)));
  return before;
}

void expect_same_resources(std::vector<Resource> got, std::vector<Resource> want) {
  auto by_key = [](const Resource& a, const Resource& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.name != b.name) return a.name < b.name;
    return a.language < b.language;
  };
  std::sort(got.begin(), got.end(), by_key);
  std::sort(want.begin(), want.end(), by_key);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].type == want[i].type && got[i].name == want[i].name) << i;
    EXPECT_EQ(got[i].language, want[i].language) << i;
    EXPECT_EQ(got[i].codepage, want[i].codepage) << i;
    EXPECT_EQ(got[i].data, want[i].data) << i;
  }
}

// The header invariants every written image must keep.
void expect_consistent(const Bytes& f) {
  const Image img = layout(f);
  const std::size_t n = u16(f, kCoff + 2);
  const std::uint32_t section_align = u32(f, kOpt + 32);
  std::uint32_t va_end = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t h = img.section(i);
    const std::uint32_t vsize = u32(f, h + 8), va = u32(f, h + 12), raw_size = u32(f, h + 16), raw = u32(f, h + 20);
    EXPECT_EQ(va % section_align, 0u) << i;
    if (section_align < 0x1000) {
      EXPECT_EQ(va, raw) << "offset and RVA differ in section " << i;
    }
    EXPECT_EQ(raw_size % kFileAlign, 0u) << i;
    EXPECT_EQ(raw % kFileAlign, 0u) << i;
    EXPECT_LE(std::uint64_t{raw} + raw_size, f.size()) << i;
    EXPECT_GE(va, va_end) << "sections overlap";
    va_end = va + std::max(vsize, raw_size);
  }
  EXPECT_EQ(u32(f, kOpt + 56), align(va_end, section_align)) << "SizeOfImage";
  EXPECT_EQ(u32(f, kOpt + 64), image_checksum(f, kOpt + 64));
}

Plan plain(bool plus) {
  Plan s;
  s.plus = plus;
  s.sections = {{".text", pattern(0x300, 1)}, {".data", pattern(0x80, 2)}, {".bss", {}, 0x2000}};
  return s;
}

// .rsrc followed by .reloc: the resources must move to a new section.
Plan with_resources(bool plus) {
  Plan s = plain(plus);
  s.sections.insert(s.sections.end(), {{".rsrc", {}}, {".reloc", pattern(0x40, 3)}});
  s.rsrc_section = 3;
  s.resources = {res(kRtVersion, 1, 1033, pattern(340, 4)),
                 res(kRtIcon, 1, 0, pattern(50, 5)),       // replaced
                 res(kRtIcon, 1, 1033, pattern(60, 6)),    // another language: kept
                 res(kRtGroupIcon, 1, 1033, pattern(20, 7)),
                 Resource{ResourceKey::of(u"MYDATA"), ResourceKey::of(u"Config"), 0x409, 1252, pattern(33, 8)},
                 Resource{ResourceKey::of(10), ResourceKey::of(u"ABC"), 0, 0, pattern(9, 9)}};
  return s;
}

}  // namespace

TEST(PeResources, GroupDirectoryBytes) {
  IconImages im;
  for (std::size_t i = 0; i < im.size(); ++i) im[i].resize(1000 + i);
  const Bytes d = icon_group_directory(im);
  Bytes want = {0, 0, 1, 0, 7, 0};
  for (std::size_t i = 0; i < im.size(); ++i) {
    const std::uint8_t side = static_cast<std::uint8_t>(kIconSizes[i] == 256 ? 0 : kIconSizes[i]);
    const std::uint32_t len = static_cast<std::uint32_t>(1000 + i);
    const Bytes entry = {side, side, 0, 0, 1, 0, 32, 0, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                         0, 0, static_cast<std::uint8_t>(i + 1), 0};
    want.insert(want.end(), entry.begin(), entry.end());
  }
  EXPECT_EQ(d.size(), 104u);
  EXPECT_EQ(d, want);
}

TEST(PeResources, ChecksumFoldsCarriesSkipsItsFieldAndAddsTheLength) {
  struct Case {
    Bytes data;
    std::size_t field;
    std::uint32_t sum;
  } cases[] = {
      {{0x01, 0x02, 0x03, 0x04, 0x05}, 100, 0x0201 + 0x0403 + 0x0005 + 5},
      {{0xff, 0xff, 0xff, 0xff, 0x01}, 100, 0x0001 + 5},  // 0xffff + 0xffff + 1 folded twice
      {{0x10, 0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0x20, 0x00}, 2, 0x0030 + 8},
  };
  for (const auto& c : cases) EXPECT_EQ(image_checksum(c.data, c.field), c.sum);
}

TEST(PeResources, BuiltSectionReadsBackWithNamesFirstAndIdsAscending) {
  const Plan s = with_resources(true);
  const Image img = make_image(s);
  const ReadResult r = read_resources(img.file);
  ASSERT_EQ(r.status, Status::ok);
  expect_same_resources(r.resources, s.resources);
  // The root directory: one named type, then ids 3, 10, 14, 16 in order.
  const std::size_t root = u32(img.file, img.section(3) + 20);
  EXPECT_EQ(u16(img.file, root + 12), 1);
  EXPECT_EQ(u16(img.file, root + 14), 4);
  const std::uint32_t ids[] = {3, 10, 14, 16};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(u32(img.file, root + 16 + 8 * (i + 1)), ids[i]);
}

TEST(PeResources, EmbedIntoImagesWithAndWithoutResources) {
  for (bool plus : {true, false}) {
    for (bool had : {false, true}) {
      SCOPED_TRACE(std::string(plus ? "PE32+" : "PE32") + (had ? " with resources" : " without"));
      const Plan plan = had ? with_resources(plus) : plain(plus);
      const Image in = make_image(plan);
      const IconImages im = icons(40);
      const WriteResult w = embed_icons(in.file, im);
      ASSERT_EQ(w.status, Status::ok);
      expect_consistent(w.file);

      const ReadResult back = read_resources(w.file);
      ASSERT_EQ(back.status, Status::ok);
      expect_same_resources(back.resources, expected_after(plan.resources, im));

      // A new section after the old ones; their headers and data are untouched.
      const std::size_t n = plan.sections.size();
      ASSERT_EQ(u16(w.file, kCoff + 2), n + 1);
      const std::size_t h = in.section(n);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&w.file[h]), 6), std::string(".rsrc\0", 6));
      EXPECT_EQ(u32(w.file, h + 36), 0x40000040u);
      EXPECT_EQ(u32(w.file, in.dirs() + 16), u32(w.file, h + 12)) << "resource directory names the new section";
      EXPECT_EQ(u32(w.file, in.dirs() + 20), u32(w.file, h + 8));
      EXPECT_EQ(u32(w.file, h + 20), in.file.size()) << "its data starts where the old image ended";

      // Apart from the fields that must change, the old image is unchanged.
      Bytes head(w.file.begin(), w.file.begin() + in.file.size());
      for (auto [at, len] : {std::pair{kCoff + 2, 2}, {kOpt + 8, 4}, {kOpt + 56, 4}, {kOpt + 64, 4},
                             {in.dirs() + 16, 8}, {h, 40}})
        std::copy_n(in.file.begin() + at, len, head.begin() + at);
      EXPECT_EQ(head, in.file);
    }
  }
}

TEST(PeResources, SecondEmbedRewritesTheLastSectionInPlace) {
  const Image in = make_image(with_resources(true));
  const WriteResult first = embed_icons(in.file, icons(1));
  ASSERT_EQ(first.status, Status::ok);
  const IconImages second_icons = icons(77);
  const WriteResult second = embed_icons(first.file, second_icons);
  ASSERT_EQ(second.status, Status::ok);
  expect_consistent(second.file);
  EXPECT_EQ(u16(second.file, kCoff + 2), u16(first.file, kCoff + 2)) << "no further section";
  EXPECT_EQ(second.file.size(), first.file.size());
  const ReadResult back = read_resources(second.file);
  ASSERT_EQ(back.status, Status::ok);
  expect_same_resources(back.resources, expected_after(with_resources(true).resources, second_icons));
}

TEST(PeResources, LowAlignmentImagesKeepOffsetEqualToRva) {
  Plan s = plain(false);
  s.section_align = kFileAlign;
  s.sections.pop_back();        // no .bss: every section is mapped from the file
  s.sections[1].vsize = 0x400;  // but the last one is longer in memory than on disk
  const WriteResult w = embed_icons(make_image(s).file, icons(2));
  ASSERT_EQ(w.status, Status::ok);
  expect_consistent(w.file);
  EXPECT_EQ(read_resources(w.file).resources.size(), 8u);
}

TEST(PeResources, OverlayMovesBehindTheNewSectionWithItsPointers) {
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "rewritten section" : "appended section");
    Plan s = plain(true);
    s.overlay = pattern(0x123, 50);  // symbol table at 0, certificate table at 0x100
    s.symbols_in_overlay = 1;
    s.cert_in_overlay = 0x101;
    s.cert_len = 0x23;
    Image in = make_image(s);
    if (in_place) in.file = embed_icons(in.file, icons(3)).file;
    const std::size_t overlay = u32(in.file, kCoff + 8);
    const Bytes old_overlay(in.file.begin() + overlay, in.file.end());

    const WriteResult w = embed_icons(in.file, icons(9));
    ASSERT_EQ(w.status, Status::ok);
    expect_consistent(w.file);
    const std::size_t n = u16(w.file, kCoff + 2);
    const std::size_t last = layout(w.file).section(n - 1);
    const std::uint32_t moved = u32(w.file, kCoff + 8);
    EXPECT_EQ(moved, u32(w.file, last + 20) + u32(w.file, last + 16)) << "right after the section";
    EXPECT_EQ(Bytes(w.file.begin() + moved, w.file.end()), old_overlay);
    const std::uint32_t cert = u32(w.file, in.opt_size == 0xf0 ? kOpt + 112 + 32 : kOpt + 96 + 32);
    EXPECT_EQ(cert, moved + 0x100);
    EXPECT_EQ(cert % 8, 0u);
  }
}

TEST(PeResources, NoRoomForAnotherSectionHeader) {
  Plan full = plain(true);
  full.size_of_headers = 0x200;
  // Fill the header area up to its end with section headers.
  while (kOpt + 0xf0 + 40 * (full.sections.size() + 1) <= 0x200) full.sections.push_back({".x", pattern(0x10, 1)});
  EXPECT_EQ(embed_icons(make_image(full).file, icons(1)).status, Status::no_room);

  Image busy = make_image(plain(true));
  busy.file[busy.section(3) + 30] = 1;  // something lives behind the section table
  EXPECT_EQ(embed_icons(busy.file, icons(1)).status, Status::no_room);
}

TEST(PeResources, BadImagesAreRefused) {
  const Image good = make_image(with_resources(false));
  ASSERT_EQ(embed_icons(good.file, icons(1)).status, Status::ok);

  // Every prefix of the image cuts into a header or a section.
  for (std::size_t len = 0; len < good.file.size(); len += 7) {
    const Bytes cut(good.file.begin(), good.file.begin() + len);
    const Status st = embed_icons(cut, icons(1)).status;
    EXPECT_TRUE(st == Status::not_pe || st == Status::corrupt) << len;
  }

  const std::size_t root = u32(good.file, good.section(3) + 20);
  const std::size_t first_entry = root + 16 + 8;  // the first id entry (type 3)
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    bool wide;
    Status want;
  } cases[] = {
      {"no MZ", 0, 'X', false, Status::not_pe},
      {"no PE signature", 0x40, 'N', false, Status::not_pe},
      {"PE header beyond the file", 0x3c, 0x7fffffff, true, Status::not_pe},
      {"ROM image", kOpt, 0x107, false, Status::not_pe},
      {"optional header larger than the file", kCoff + 16, 0xffff, false, Status::corrupt},
      {"section data beyond the file", good.section(1) + 16, 0x100000, true, Status::corrupt},
      {"file alignment not a power of two", kOpt + 36, 0x300, true, Status::corrupt},
      {"subdirectory outside the section", first_entry + 4, 0x80000000u | 0xfff000, true, Status::corrupt},
      {"subdirectory loop back to the root", first_entry + 4, 0x80000000u, true, Status::corrupt},
      {"data entry at the type level", first_entry + 4, 0x10, true, Status::corrupt},
      {"name string outside the section", root + 16, 0x80fff000u, true, Status::corrupt},
      {"resource directory outside every section", good.dirs() + 16, 0x900000, true, Status::corrupt},
  };
  for (const Case& c : cases) {
    Bytes bad = good.file;
    if (c.wide) set32(bad, c.at, c.value);
    else set16(bad, c.at, c.value);
    EXPECT_EQ(embed_icons(bad, icons(1)).status, c.want) << c.what;
  }
}

TEST(PeResources, DataOutsideTheImageIsRefused) {
  Image img = make_image(with_resources(true));
  const ReadResult ok = read_resources(img.file);
  ASSERT_EQ(ok.status, Status::ok);
  // The first data entry follows the directories: find it by its RVA.
  const std::size_t rsrc = u32(img.file, img.section(3) + 20);
  const std::uint32_t rsrc_va = u32(img.file, img.section(3) + 12);
  for (std::size_t at = rsrc; at + 16 < rsrc + 0x200; at += 4) {
    if (u32(img.file, at) > rsrc_va && u32(img.file, at) < rsrc_va + 0x1000 && u32(img.file, at + 4) == 60) {
      Bytes bad = img.file;
      set32(bad, at + 4, 0x100000);  // size runs past the section
      EXPECT_EQ(read_resources(bad).status, Status::corrupt);
      set32(bad, at, 0x7ff00000);  // nowhere in the image
      EXPECT_EQ(read_resources(bad).status, Status::corrupt);
      return;
    }
  }
  FAIL() << "data entry not found";
}

TEST(PeResources, SharedSubdirectoriesDoNotMultiply) {
  // Root: 65535 types all naming one directory of 65535 names all naming
  // one language directory: 4 billion leaves if followed naively.
  const std::uint32_t wide = 0xffff;
  const std::uint32_t dir_a = 16 + 8 * wide, dir_b = dir_a + 16 + 8 * wide, data = dir_b + 24, blob = data + 16;
  Bytes tree(blob + 8, 0);
  set16(tree, 14, wide);
  set16(tree, dir_a + 14, wide);
  for (std::uint32_t i = 0; i < wide; ++i) {
    set32(tree, 16 + 8 * i, i + 1);
    set32(tree, 16 + 8 * i + 4, 0x80000000u | dir_a);
    set32(tree, dir_a + 16 + 8 * i, i + 1);
    set32(tree, dir_a + 16 + 8 * i + 4, 0x80000000u | dir_b);
  }
  set16(tree, dir_b + 14, 1);
  set32(tree, dir_b + 20, data);
  Plan s = plain(true);
  s.sections.push_back({".rsrc", tree});
  Image img = make_image(s);
  const std::uint32_t va = u32(img.file, img.section(3) + 12);
  const std::size_t raw = u32(img.file, img.section(3) + 20);
  set32(img.file, raw + data, va + blob);
  set32(img.file, raw + data + 4, 8);
  set32(img.file, img.dirs() + 16, va);
  set32(img.file, img.dirs() + 20, static_cast<std::uint32_t>(tree.size()));
  EXPECT_EQ(read_resources(img.file).status, Status::corrupt);
}
