// Resources of Windows executables (PE32 and PE32+): reading the resource
// tree, rebuilding the resource section, and the icon resources that
// --embed-icon writes. Works on bytes in memory; no platform calls, so a
// Windows executable can be branded from any host.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmor::pe {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kRtIcon = 3;
inline constexpr std::uint32_t kRtGroupIcon = 14;
inline constexpr std::uint32_t kRtVersion = 16;

// A key of the resource tree (a type or a name): a number, or a UTF-16 name.
struct ResourceKey {
  bool named = false;
  std::uint32_t id = 0;
  std::u16string name;

  static ResourceKey of(std::uint32_t id) { return ResourceKey{false, id, {}}; }
  static ResourceKey of(std::u16string name) { return ResourceKey{true, 0, std::move(name)}; }

  friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
  // The order of a resource directory: names first, by code unit, then ids.
  friend std::strong_ordering operator<=>(const ResourceKey& a, const ResourceKey& b) {
    if (a.named != b.named) return a.named ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.named) return a.name.compare(b.name) <=> 0;
    return a.id <=> b.id;
  }
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  std::uint32_t language = 0;
  std::uint32_t codepage = 0;
  Bytes data;
};

enum class Status {
  ok,
  not_pe,     // not a PE image, or a kind we do not handle (ROM images)
  corrupt,    // a PE image whose headers or resource tree point outside the file
  no_room,    // no free slot for one more section header, or no resource directory entry
  too_large,  // the rebuilt image would not fit the format's 32-bit fields
};

struct ReadResult {
  Status status = Status::ok;
  std::vector<Resource> resources;  // sorted by type, name and language
};

// The resources of a PE image. An image without a resource directory has none.
ReadResult read_resources(std::span<const std::uint8_t> file);

// Adds `r`, replacing a resource with the same type, name and language.
void put_resource(std::vector<Resource>& resources, Resource r);

// The bytes of a resource section holding `resources` when it is mapped at
// `rva` (keys unique, as put_resource keeps them): directory tables, data
// entries, names, then the data, each blob aligned to 8.
Bytes build_resource_section(std::vector<Resource> resources, std::uint32_t rva);

struct WriteResult {
  Status status = Status::ok;
  Bytes file;
};

// `file` with its resources replaced by `resources`. The resource section is
// rewritten in place when it is the image's last section, otherwise a new
// one is appended. Data after the last section (symbol table, certificate
// table, appended data) moves behind the new section with its pointers
// fixed; section table, resource directory entry, image size and checksum
// are brought up to date.
WriteResult write_resources(std::span<const std::uint8_t> file, const std::vector<Resource>& resources);

// The PE image checksum of `file`, with the four bytes at `checksum_offset`
// (the header field that holds it) taken as zero.
std::uint32_t image_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset);

// Offset of the checksum field, or 0 when `file` is not a PE image.
std::size_t checksum_offset(std::span<const std::uint8_t> file);

// The icon sizes written by --embed-icon, in resource id order.
inline constexpr std::array<int, 7> kIconSizes{16, 24, 32, 48, 64, 128, 256};
using IconImages = std::array<Bytes, kIconSizes.size()>;

// The RT_GROUP_ICON directory for `images` (PNG data, one per size): six
// header bytes and one 14-byte entry per image naming RT_ICON id i + 1.
Bytes icon_group_directory(const IconImages& images);

// `file` with RT_ICON 1..7 and RT_GROUP_ICON 1 (language neutral) set from
// `images`; every other resource is kept.
WriteResult embed_icons(std::span<const std::uint8_t> file, const IconImages& images);

}  // namespace velmor::pe
