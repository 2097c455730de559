/*
 * Reads the resource tree of a PE image held in memory into a flat list, and writes a new image
 * around a rebuilt tree. Reading and writing both start with parse_layout, whose checks make the
 * later header reads stay inside the file. embed_icons shows the whole path: read_resources,
 * put_resource for each icon, then write_resources, which calls build_resource_section once the
 * section's address is settled and image_checksum once all else is written. The input bytes are
 * never changed, and no state is kept between calls.
 */
#include "launcher/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace velmor::pe {

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kCertificateDirectory = 4;  // a file offset, unlike the others
constexpr std::uint32_t kRsrcCharacteristics = 0x40000040;  // initialised data, readable
// Marks two things in a directory entry: in the first field, that the rest is the offset of a name
// string; in the second, that the rest is the offset of a subdirectory, not of a data entry.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr std::uint32_t kPageSize = 0x1000;

// A hostile tree can share subdirectories to multiply its size; real images
// stay far below these.
constexpr std::size_t kMaxVisitedEntries = 1 << 20;
constexpr std::size_t kMaxResources = 1 << 16;
constexpr std::size_t kMaxDataBytes = std::size_t{1} << 30;

// The get and put helpers are little-endian on any host and check no bounds, so the caller must
// have proved that the bytes exist. Bytes 34 12 read as 0x1234.
std::uint16_t get16(Span b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t get32(Span b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr bool is_power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Works in 64 bits so that rounding up a value near 4 GiB does not wrap; callers compare the
// result with 0xffffffff afterwards. `a` must not be zero. With v = 0x1234 and a = 0x200, 0x1433 /
// 0x200 is 10, which gives 0x1400.
constexpr std::uint64_t align_up(std::uint64_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

struct Section {
  std::size_t header;  // file offset of its section header
  char name[8];
  std::uint32_t virtual_size, va, raw_size, raw_ptr;

  bool has_raw() const { return raw_size != 0; }
  // Widened before adding: two 32-bit fields can sum past 4 GiB, and a wrapped end would pass the
  // check against the file size.
  std::uint64_t raw_end() const { return std::uint64_t{raw_ptr} + raw_size; }
  // Images from some linkers leave VirtualSize 0 and mean SizeOfRawData.
  std::uint32_t mapped_size() const { return std::max(virtual_size, raw_size); }
  std::uint64_t va_end() const { return std::uint64_t{va} + mapped_size(); }
};

// Everything here is a file offset or a copied header value, so the same offsets serve to patch
// the output, whose headers stay where they were.
struct Layout {
  std::size_t coff = 0;  // COFF file header, right after "PE\0\0"
  std::size_t opt = 0;   // optional header
  std::size_t opt_size = 0;
  bool plus = false;     // PE32+
  std::uint32_t section_align = 0, file_align = 0, size_of_headers = 0;
  std::size_t data_dirs = 0;  // offset of the data directory array
  std::uint32_t data_dir_count = 0;
  std::size_t section_table = 0;
  std::vector<Section> sections;

  std::size_t checksum_field() const { return opt + 64; }
  std::size_t size_of_image_field() const { return opt + 56; }
  // Each directory entry is 8 bytes, an address and then a size, so entry 2 lies 16 bytes into the
  // array.
  std::size_t data_dir(std::uint32_t i) const { return data_dirs + 8 * std::size_t{i}; }
};

struct Parsed {
  Status status;
  Layout layout;
};

// The status follows how far the checks got: not_pe until the signature matches, corrupt while the
// remaining headers are checked, ok only at the end. A return in between therefore needs no status
// of its own, except for an unknown magic.
Parsed parse_layout(Span f) {
  Parsed p{Status::not_pe, {}};
  Layout& l = p.layout;
  if (f.size() < 0x40 || f[0] != 'M' || f[1] != 'Z') return p;
  const std::uint32_t lfanew = get32(f, 0x3c);
  // 24 bytes are the 4-byte signature plus the 20-byte COFF header, both read below.
  if (std::uint64_t{lfanew} + 24 > f.size()) return p;
  if (std::memcmp(f.data() + lfanew, "PE\0\0", 4) != 0) return p;
  l.coff = lfanew + 4;
  const std::uint16_t section_count = get16(f, l.coff + 2);
  l.opt_size = get16(f, l.coff + 16);
  l.opt = l.coff + 20;
  p.status = Status::corrupt;
  if (l.opt + l.opt_size > f.size() || l.opt_size < 2) return p;
  const std::uint16_t magic = get16(f, l.opt);
  if (magic == 0x10b) {
    // The minimum size reaches up to the directory array, so the fixed fields read below, and the
    // checksum field at 64, lie inside the optional header.
    if (l.opt_size < 96) return p;
    l.data_dirs = l.opt + 96;
  } else if (magic == 0x20b) {
    if (l.opt_size < 112) return p;
    l.plus = true;
    l.data_dirs = l.opt + 112;
  } else {
    p.status = Status::not_pe;
    return p;
  }
  // These three fields have the same offsets in PE32 and PE32+; the formats differ in where the
  // directory array starts.
  l.section_align = get32(f, l.opt + 32);
  l.file_align = get32(f, l.opt + 36);
  l.size_of_headers = get32(f, l.opt + 60);
  // The entry count is the 32-bit field right before the array: offset 92 in PE32, 108 in PE32+.
  l.data_dir_count = get32(f, l.data_dirs - 4);
  if (!is_power_of_two(l.section_align) || !is_power_of_two(l.file_align) || l.size_of_headers > f.size()) return p;
  // The count comes from the file, so the array must fit in what is left of the optional header.
  // The subtraction cannot wrap, as the size was checked against 96 or 112 above.
  if (std::uint64_t{l.data_dir_count} * 8 > l.opt + l.opt_size - l.data_dirs) return p;
  l.section_table = l.opt + l.opt_size;
  if (l.section_table + std::size_t{section_count} * kSectionHeaderSize > f.size()) return p;
  for (std::size_t i = 0; i < section_count; ++i) {
    Section s{};
    s.header = l.section_table + i * kSectionHeaderSize;
    std::memcpy(s.name, f.data() + s.header, 8);
    s.virtual_size = get32(f, s.header + 8);
    s.va = get32(f, s.header + 12);
    s.raw_size = get32(f, s.header + 16);
    s.raw_ptr = get32(f, s.header + 20);
    // write_resources relies on this: no section's data ends past the file, so the overlay length
    // it computes cannot go below zero.
    if (s.has_raw() && s.raw_end() > f.size()) return p;  // truncated
    l.sections.push_back(s);
  }
  p.status = Status::ok;
  return p;
}

// File offset of `len` bytes at `rva`, when they lie in the file.
std::optional<std::size_t> rva_to_offset(const Layout& l, Span f, std::uint32_t rva, std::uint32_t len) {
  for (const Section& s : l.sections) {
    // A section with va 0x3000 and raw_ptr 0x1800 turns rva 0x3010 into offset 0x1810.
    if (rva < s.va || rva >= s.va_end()) continue;
    const std::uint64_t in = rva - s.va;
    // A section can be larger in memory than in the file. A range that reaches past raw_size has
    // no bytes to read, so it gets no offset.
    if (in + len > s.raw_size) return std::nullopt;
    return s.raw_ptr + in;
  }
  // Outside the sections only the headers remain, and they are mapped at the start of the image,
  // where RVA and file offset are equal.
  if (std::uint64_t{rva} + len <= l.size_of_headers && std::uint64_t{rva} + len <= f.size()) return rva;
  return std::nullopt;
}

// Both the reader's duplicate removal and the grouping in build_resource_section need equal types,
// and equal names within a type, to be neighbours. Changing this order also changes the order of
// the written directories, which the format fixes.
bool resource_order(const Resource& a, const Resource& b) {
  if (auto c = a.type <=> b.type; c != 0) return c < 0;
  if (auto c = a.name <=> b.name; c != 0) return c < 0;
  return a.language < b.language;
}

bool same_key(const Resource& a, const Resource& b) {
  return a.language == b.language && a.name == b.name && a.type == b.type;
}

class TreeReader {
 public:
  TreeReader(const Layout& l, Span f, std::size_t base, std::size_t limit)
      : l_(l), f_(f), base_(base), limit_(limit) {}

  bool read(std::vector<Resource>& out) { return dir(0, 0, out); }

 private:
  const Layout& l_;
  Span f_;
  std::size_t base_;   // file offset of the root directory
  std::size_t limit_;  // bytes of the section available from base_
  std::size_t visited_ = 0;
  std::size_t data_bytes_ = 0;
  // The type and name on the path now being walked. A data entry at level 2 joins them with its
  // own id, which is the language.
  ResourceKey keys_[2];

  bool key(std::uint32_t field, ResourceKey& k) {
    if (!(field & kSubdirectoryBit)) {
      k = ResourceKey::of(field);
      return true;
    }
    // The offset counts from the root directory, not from the directory that holds the entry.
    const std::size_t at = field & ~kSubdirectoryBit;
    if (at + 2 > limit_) return false;
    const std::size_t len = get16(f_, base_ + at);
    // The length word is checked first and the characters second, because the length is known only
    // after reading it. It counts UTF-16 units, so 5 means 10 bytes after the word.
    if (at + 2 + 2 * len > limit_) return false;
    std::u16string name(len, u'\0');
    for (std::size_t i = 0; i < len; ++i) name[i] = static_cast<char16_t>(get16(f_, base_ + at + 2 + 2 * i));
    k = ResourceKey::of(std::move(name));
    return true;
  }

  // Walks one directory and recurses into its subdirectories. False means the tree is malformed or
  // over a limit; `out` may then hold a partial list, which read_with returns together with
  // Status::corrupt.
  bool dir(std::size_t at, int level, std::vector<Resource>& out) {
    if (at + 16 > limit_) return false;
    // Named entries and numbered entries are counted apart but stored in one run, 8 bytes each,
    // after the 16-byte header.
    const std::size_t count = std::size_t{get16(f_, base_ + at + 12)} + get16(f_, base_ + at + 14);
    if (at + 16 + 8 * count > limit_) return false;
    for (std::size_t i = 0; i < count; ++i) {
      // Counted over the whole walk, not per directory, since one subdirectory can be reached
      // through many entries.
      if (++visited_ > kMaxVisitedEntries) return false;
      const std::size_t entry = base_ + at + 16 + 8 * i;
      const std::uint32_t name_field = get32(f_, entry);
      const std::uint32_t target = get32(f_, entry + 4);
      ResourceKey k;
      if (!key(name_field, k)) return false;
      if (target & kSubdirectoryBit) {
        // The depth limit also ends a tree whose directory points back to itself, and keeps
        // `level` a valid index into keys_.
        if (level == 2) return false;  // deeper than type / name / language
        keys_[level] = std::move(k);
        if (!dir(target & ~kSubdirectoryBit, level + 1, out)) return false;
        continue;
      }
      if (level != 2 || k.named) return false;  // data only under a numeric language
      if (target + std::size_t{16} > limit_) return false;
      // Unlike the other offsets in the tree, this is an RVA into the image, so it goes through
      // rva_to_offset and may lie in another section.
      const std::uint32_t rva = get32(f_, base_ + target);
      const std::uint32_t size = get32(f_, base_ + target + 4);
      const auto off = rva_to_offset(l_, f_, rva, size);
      // The running total grows inside the condition, so the size is counted, and the cap applied,
      // before the bytes are copied.
      if (!off || out.size() >= kMaxResources || (data_bytes_ += size) > kMaxDataBytes) return false;
      out.push_back(Resource{keys_[0], keys_[1], k.id, get32(f_, base_ + target + 8),
                             Bytes(f_.begin() + *off, f_.begin() + *off + size)});
    }
    return true;
  }
};

ReadResult read_with(const Layout& l, Span f) {
  ReadResult r;
  // An image with too few directory entries, or with an empty one, simply has no resources: the
  // status stays ok and the list empty.
  if (l.data_dir_count <= kResourceDirectory) return r;
  const std::uint32_t rva = get32(f, l.data_dir(kResourceDirectory));
  const std::uint32_t size = get32(f, l.data_dir(kResourceDirectory) + 4);
  if (rva == 0 || size == 0) return r;
  // Directory offsets are relative to the root and stay in its section.
  for (const Section& s : l.sections) {
    if (rva < s.va || rva >= s.va_end()) continue;
    const std::uint32_t in = rva - s.va;
    if (in >= s.raw_size) break;
    // The reader may use everything up to the end of the section's file data; the size in the
    // directory entry does not limit it.
    TreeReader reader(l, f, s.raw_ptr + in, s.raw_size - in);
    if (!reader.read(r.resources)) {
      r.status = Status::corrupt;
      return r;
    }
    // A key listed twice: the loader finds either; keep the first.
    std::stable_sort(r.resources.begin(), r.resources.end(), resource_order);
    r.resources.erase(std::unique(r.resources.begin(), r.resources.end(), same_key), r.resources.end());
    return r;
  }
  r.status = Status::corrupt;
  return r;
}

bool all_zero(Span f, std::size_t at, std::size_t len) {
  return std::all_of(f.begin() + at, f.begin() + at + len, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

ReadResult read_resources(Span file) {
  const Parsed p = parse_layout(file);
  if (p.status != Status::ok) return ReadResult{p.status, {}};
  return read_with(p.layout, file);
}

// The place in the list does not matter, because build_resource_section sorts its own copy. A
// match is replaced whole, codepage included.
void put_resource(std::vector<Resource>& resources, Resource r) {
  for (Resource& o : resources) {
    if (same_key(o, r)) {
      o = std::move(r);
      return;
    }
  }
  resources.push_back(std::move(r));
}

Bytes build_resource_section(std::vector<Resource> res, std::uint32_t rva) {
  std::stable_sort(res.begin(), res.end(), resource_order);

  // Group into type -> name -> language runs of the sorted list.
  struct NameGroup { std::size_t first, count; };
  struct TypeGroup { std::size_t first; std::vector<NameGroup> names; };
  // Groups hold indexes into the sorted list. For (3,1,0), (3,2,0) and (14,1,0), type 3 starts at
  // 0 with two names and type 14 starts at 2 with one.
  std::vector<TypeGroup> types;
  for (std::size_t i = 0; i < res.size(); ++i) {
    if (types.empty() || !(res[types.back().first].type == res[i].type)) types.push_back({i, {}});
    auto& names = types.back().names;
    if (names.empty() || !(res[names.back().first].name == res[i].name)) names.push_back({i, 0});
    ++names.back().count;
  }

  // Layout: root, type directories, name directories, data entries, names, data.
  std::size_t size = 16 + 8 * types.size();
  std::vector<std::size_t> type_dir(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    type_dir[t] = size;
    size += 16 + 8 * types[t].names.size();
  }
  std::vector<std::vector<std::size_t>> name_dir(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    for (const NameGroup& n : types[t].names) {
      name_dir[t].push_back(size);
      size += 16 + 8 * n.count;
    }
  }
  const std::size_t entries = size;
  size += 16 * res.size();

  std::vector<std::u16string> strings;
  for (const TypeGroup& t : types) {
    if (res[t.first].type.named) strings.push_back(res[t.first].type.name);
    for (const NameGroup& n : t.names)
      if (res[n.first].name.named) strings.push_back(res[n.first].name.name);
  }
  // Sorted for the binary search in key_field, and without duplicates, so a type and a name with
  // the same text share one string.
  std::sort(strings.begin(), strings.end());
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
  std::vector<std::size_t> string_at;
  for (const auto& s : strings) {
    string_at.push_back(size);
    size += 2 + 2 * s.size();
  }
  std::vector<std::size_t> data_at;
  for (const Resource& r : res) {
    // Strings can end at any even offset. One of 4 units written at 208 ends at 218, and the next
    // blob starts at 224.
    size = align_up(size, 8);
    data_at.push_back(size);
    size += r.data.size();
  }

  // Filled with zeros, so the gaps and the header fields that are not set below need no writing.
  Bytes out(size, 0);
  auto key_field = [&](const ResourceKey& k) -> std::uint32_t {
    if (!k.named) return k.id;
    // The search always finds its string, because each named type and name was collected above.
    const auto it = std::lower_bound(strings.begin(), strings.end(), k.name);
    return kSubdirectoryBit | static_cast<std::uint32_t>(string_at[it - strings.begin()]);
  };
  auto dir_header = [&](std::size_t at, std::size_t named, std::size_t ids) {
    put16(out, at + 12, static_cast<std::uint32_t>(named));
    put16(out, at + 14, static_cast<std::uint32_t>(ids));
  };
  auto count_named = [](auto begin, auto end, auto is_named) {
    return static_cast<std::size_t>(std::count_if(begin, end, is_named));
  };

  // Only the number of named entries is needed: the sort put names before ids, so the entries
  // already stand in the order the two counts describe.
  dir_header(0, count_named(types.begin(), types.end(), [&](const TypeGroup& t) { return res[t.first].type.named; }),
             types.size() - count_named(types.begin(), types.end(),
                                        [&](const TypeGroup& t) { return res[t.first].type.named; }));
  for (std::size_t t = 0; t < types.size(); ++t) {
    put32(out, 16 + 8 * t, key_field(res[types[t].first].type));
    put32(out, 16 + 8 * t + 4, kSubdirectoryBit | static_cast<std::uint32_t>(type_dir[t]));
    const auto& names = types[t].names;
    const std::size_t named =
        count_named(names.begin(), names.end(), [&](const NameGroup& n) { return res[n.first].name.named; });
    dir_header(type_dir[t], named, names.size() - named);
    for (std::size_t n = 0; n < names.size(); ++n) {
      const std::size_t e = type_dir[t] + 16 + 8 * n;
      put32(out, e, key_field(res[names[n].first].name));
      put32(out, e + 4, kSubdirectoryBit | static_cast<std::uint32_t>(name_dir[t][n]));
      // Languages are always numbers, hence no named entries at this level.
      dir_header(name_dir[t][n], 0, names[n].count);
      for (std::size_t k = 0; k < names[n].count; ++k) {
        const std::size_t i = names[n].first + k;
        const std::size_t le = name_dir[t][n] + 16 + 8 * k;
        put32(out, le, res[i].language);
        // Without the subdirectory bit, the offset is that of a data entry. Entries are stored in
        // list order, so `i` finds the right one.
        put32(out, le + 4, static_cast<std::uint32_t>(entries + 16 * i));
      }
    }
  }
  for (std::size_t i = 0; i < res.size(); ++i) {
    const std::size_t e = entries + 16 * i;
    // The only place where `rva` enters the bytes. A section built for one address is therefore
    // wrong at another and must be built again, not moved.
    put32(out, e, static_cast<std::uint32_t>(rva + data_at[i]));
    put32(out, e + 4, static_cast<std::uint32_t>(res[i].data.size()));
    put32(out, e + 8, res[i].codepage);
    std::copy(res[i].data.begin(), res[i].data.end(), out.begin() + data_at[i]);
  }
  for (std::size_t s = 0; s < strings.size(); ++s) {
    put16(out, string_at[s], static_cast<std::uint32_t>(strings[s].size()));
    for (std::size_t c = 0; c < strings[s].size(); ++c) put16(out, string_at[s] + 2 + 2 * c, strings[s][c]);
  }
  return out;
}

std::uint32_t image_checksum(Span f, std::size_t checksum_offset) {
  auto byte = [&](std::size_t i) -> std::uint32_t {
    return i - checksum_offset < 4 ? 0 : f[i];  // unsigned wrap: i below the field is far above 4
  };
  std::uint64_t sum = 0;
  // Adds the file up as 16-bit little-endian words, folding each carry back in: 0xffff + 2 =
  // 0x10001 becomes 2. An odd last byte counts as a word with a zero high byte. The file length is
  // added at the end, unfolded.
  for (std::size_t i = 0; i < f.size(); i += 2) {
    sum += byte(i) | (i + 1 < f.size() ? byte(i + 1) << 8 : 0);
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + f.size());
}

std::size_t checksum_offset(Span file) {
  const Parsed p = parse_layout(file);
  return p.status == Status::ok ? p.layout.checksum_field() : 0;
}

// Works in three steps: choose where the section goes, check that all sizes and pointers fit, then
// assemble and patch the output. Each refusal comes before the output is built, so a failed call
// returns no bytes.
WriteResult write_resources(Span f, const std::vector<Resource>& resources) {
  const Parsed p = parse_layout(f);
  if (p.status != Status::ok) return {p.status, {}};
  const Layout& l = p.layout;
  if (l.data_dir_count <= kResourceDirectory) return {Status::no_room, {}};

  std::uint64_t raw_end = l.size_of_headers;  // end of the sections' data; the rest is overlay
  std::uint64_t va_end = 0;
  std::uint64_t first_raw = f.size();
  for (const Section& s : l.sections) {
    if (s.has_raw()) {
      raw_end = std::max(raw_end, s.raw_end());
      first_raw = std::min<std::uint64_t>(first_raw, s.raw_ptr);
    }
    va_end = std::max(va_end, s.va_end());
  }

  // Rewrite the resource section in place when nothing follows it.
  const std::uint32_t old_rsrc = get32(f, l.data_dir(kResourceDirectory));
  const Section* in_place = nullptr;
  for (const Section& s : l.sections) {
    // The directory must start exactly at the section, and all 8 name bytes must match: 5
    // characters, two written zeros and the literal's own terminator.
    if (old_rsrc == 0 || s.va != old_rsrc || std::memcmp(s.name, ".rsrc\0\0", 8) != 0) continue;
    const bool last = std::all_of(l.sections.begin(), l.sections.end(), [&](const Section& o) {
      // Each other section must come earlier both in memory and in the file; otherwise a growing
      // section would run into it.
      return &o == &s || (o.va < s.va && (!o.has_raw() || o.raw_ptr < s.raw_ptr));
    });
    if (last && s.has_raw() && s.raw_end() == raw_end) in_place = &s;
  }

  std::uint64_t va, raw_ptr;
  std::size_t header;
  if (in_place) {
    va = in_place->va;
    raw_ptr = in_place->raw_ptr;
    header = in_place->header;
  } else {
    header = l.section_table + l.sections.size() * kSectionHeaderSize;
    // A new header needs 40 unused bytes right behind the table: inside the header area, before
    // the first section's data, and all zero. The section count is a 16-bit field, hence the
    // limit.
    if (l.sections.size() >= 0xffff || header + kSectionHeaderSize > l.size_of_headers ||
        header + kSectionHeaderSize > first_raw || !all_zero(f, header, kSectionHeaderSize))
      return {Status::no_room, {}};
    // Another directory may live in the header area behind the section table.
    for (std::uint32_t d = 0; d < l.data_dir_count; ++d) {
      const std::uint64_t at = get32(f, l.data_dir(d)), len = get32(f, l.data_dir(d) + 4);
      if (at != 0 && len != 0 && at < header + kSectionHeaderSize && at + len > header)
        return {Status::no_room, {}};
    }
    // The new section goes behind everything mapped so far. With va_end 0x5123 and an alignment of
    // 0x1000 it starts at 0x6000.
    va = align_up(std::max<std::uint64_t>(va_end, l.size_of_headers), l.section_align);
    raw_ptr = align_up(raw_end, l.file_align);
    // Below the page size the loader maps the file as it is: offset == RVA.
    if (l.section_align < kPageSize) va = raw_ptr = std::max(va, raw_ptr);
  }
  // Has to come before the cast in the next step, which would silently cut off the high bits.
  if (va > 0xffffffffu) return {Status::too_large, {}};

  const Bytes section = build_resource_section(resources, static_cast<std::uint32_t>(va));
  const std::uint64_t raw_size = align_up(section.size(), l.file_align);
  const std::uint64_t new_raw_end = raw_ptr + raw_size;
  // The overlay keeps its offset modulo 8: the certificate table must stay 8-aligned.
  const std::uint64_t old_overlay = in_place ? in_place->raw_end() : raw_end;
  // For an old overlay at 0x1a04 and new data ending at 0x2000, the difference modulo 8 is 4, so
  // the overlay lands at 0x2004. Wrapping in the unsigned subtraction does no harm, as 2^64 is a
  // multiple of 8.
  const std::uint64_t new_overlay = new_raw_end + ((old_overlay - new_raw_end) & 7);
  const std::uint64_t overlay_len = f.size() - old_overlay;
  if (va + section.size() > 0xffffffffu || new_overlay + overlay_len > 0xffffffffu) return {Status::too_large, {}};
  const std::uint64_t image_end = std::max(va_end, va + section.size());
  if (align_up(image_end, l.section_align) > 0xffffffffu) return {Status::too_large, {}};

  // Pointers into the overlay move with it; one into the dropped section cannot.
  auto moved = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
    if (at >= old_overlay) return at - old_overlay + new_overlay;
    if (in_place && at >= in_place->raw_ptr) return std::nullopt;
    return at;
  };
  std::uint32_t cert_at = 0, cert_len = 0;
  // An image may have fewer than five directory entries. Both values then stay 0, and the
  // certificate steps below are skipped.
  if (l.data_dir_count > kCertificateDirectory) {
    cert_at = get32(f, l.data_dir(kCertificateDirectory));
    cert_len = get32(f, l.data_dir(kCertificateDirectory) + 4);
  }
  std::uint64_t new_cert = cert_at;
  if (cert_at != 0 && cert_len != 0) {
    if (std::uint64_t{cert_at} + cert_len > f.size()) return {Status::corrupt, {}};
    const auto m = moved(cert_at);
    if (!m) return {Status::no_room, {}};
    new_cert = *m;
  }
  const std::uint32_t symbols = get32(f, l.coff + 8);
  std::uint64_t new_symbols = symbols;
  // A symbol pointer past the end of the file points at nothing that could move, so it is kept as
  // it is.
  if (symbols != 0 && symbols < f.size()) {
    const auto m = moved(symbols);
    if (!m) return {Status::no_room, {}};
    new_symbols = *m;
  }

  Bytes out;
  out.reserve(new_overlay + overlay_len);
  // In place, the old section's bytes are left out; otherwise everything up to the overlay is
  // kept, the old resource data included.
  const std::uint64_t keep = in_place ? raw_ptr : std::min<std::uint64_t>(raw_end, f.size());
  out.assign(f.begin(), f.begin() + keep);
  // This pads up to the section's start and never cuts, because raw_ptr is at or above the kept
  // length in both cases.
  out.resize(raw_ptr, 0);
  out.insert(out.end(), section.begin(), section.end());
  // Fills both the rest of the file-aligned section and the few bytes that keep the overlay's
  // alignment.
  out.resize(new_overlay, 0);
  out.insert(out.end(), f.begin() + old_overlay, f.end());

  // The header fields not set here are already zero, as all_zero checked the slot.
  if (!in_place) {
    std::memcpy(out.data() + header, ".rsrc\0\0", 8);
    put32(out, header + 12, static_cast<std::uint32_t>(va));
    put32(out, header + 20, static_cast<std::uint32_t>(raw_ptr));
    put32(out, header + 36, kRsrcCharacteristics);
    put16(out, l.coff + 2, static_cast<std::uint32_t>(l.sections.size() + 1));
  }
  // The virtual size is the exact length, while the raw size is rounded up to the file alignment.
  put32(out, header + 8, static_cast<std::uint32_t>(section.size()));
  put32(out, header + 16, static_cast<std::uint32_t>(raw_size));

  const std::uint32_t old_init = get32(f, l.opt + 8);  // SizeOfInitializedData
  const std::uint64_t dropped = in_place ? in_place->raw_size : 0;
  // Takes off the old section's share and adds the new one, clamped at both ends. From 0x3000,
  // dropping 0x800 and adding 0xc00 gives 0x3400.
  put32(out, l.opt + 8, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                            0xffffffffu, (old_init >= dropped ? old_init - dropped : 0) + raw_size)));
  put32(out, l.size_of_image_field(), static_cast<std::uint32_t>(align_up(image_end, l.section_align)));
  put32(out, l.data_dir(kResourceDirectory), static_cast<std::uint32_t>(va));
  put32(out, l.data_dir(kResourceDirectory) + 4, static_cast<std::uint32_t>(section.size()));
  if (cert_at != 0 && cert_len != 0) put32(out, l.data_dir(kCertificateDirectory), static_cast<std::uint32_t>(new_cert));
  if (symbols != 0) put32(out, l.coff + 8, static_cast<std::uint32_t>(new_symbols));
  // Must stay the last write, since the sum covers all the fields patched above.
  put32(out, l.checksum_field(), image_checksum(out, l.checksum_field()));
  return {Status::ok, std::move(out)};
}

Bytes icon_group_directory(const IconImages& images) {
  Bytes d(6 + 14 * images.size(), 0);
  put16(d, 2, 1);  // icon
  put16(d, 4, static_cast<std::uint32_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::size_t e = 6 + 14 * i;
    d[e] = d[e + 1] = static_cast<std::uint8_t>(kIconSizes[i] & 255);  // 256 is written as 0
    put16(d, e + 4, 1);   // planes
    put16(d, e + 6, 32);  // bits per pixel
    put32(d, e + 8, static_cast<std::uint32_t>(images[i].size()));
    // The ids must match those embed_icons gives the images: image 0, the 16-pixel one, is RT_ICON
    // 1.
    put16(d, e + 12, static_cast<std::uint32_t>(i + 1));
  }
  return d;
}

WriteResult embed_icons(Span file, const IconImages& images) {
  ReadResult r = read_resources(file);
  // A tree that cannot be read stops the work here; going on would write an image without its
  // other resources.
  if (r.status != Status::ok) return {r.status, {}};
  for (std::size_t i = 0; i < images.size(); ++i)
    put_resource(r.resources, Resource{ResourceKey::of(kRtIcon), ResourceKey::of(static_cast<std::uint32_t>(i + 1)),
                                       0, 0, images[i]});
  // The language is part of the key, so a group 1 stored under language 1033 is a different
  // resource and stays beside this one.
  put_resource(r.resources,
               Resource{ResourceKey::of(kRtGroupIcon), ResourceKey::of(1), 0, 0, icon_group_directory(images)});
  return write_resources(file, r.resources);
}

}  // namespace velmor::pe
