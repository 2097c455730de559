// --embed-icon: gdk-pixbuf makes the seven PNG sizes, pe_resources puts them
// into the executable, and the result replaces the file in one rename, so a
// failure at any step leaves the executable as it was.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "launcher/gobject_ptr.h"
#include "launcher/icon_tool.h"
#include "launcher/pe_resources.h"
#include "launcher/transport.h"

namespace velmor {

namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// The stretched sizes as PNG files; nullopt when the picture cannot be read.
std::optional<pe::IconImages> make_icons(const char* png_path, bool& encode_failed) {
  GErrorOut err;
  GRef<GdkPixbuf> src(gdk_pixbuf_new_from_file(png_path, &err));
  if (!src) return std::nullopt;
  // 32 bits per pixel is what the icon directory declares.
  if (!gdk_pixbuf_get_has_alpha(src.get())) src.reset(gdk_pixbuf_add_alpha(src.get(), FALSE, 0, 0, 0));
  pe::IconImages images;
  for (std::size_t i = 0; i < pe::kIconSizes.size(); ++i) {
    const int s = pe::kIconSizes[i];
    GRef<GdkPixbuf> scaled(src ? gdk_pixbuf_scale_simple(src.get(), s, s, GDK_INTERP_HYPER) : nullptr);
    gchar* raw = nullptr;
    gsize len = 0;
    GErrorOut save_err;
    if (!scaled || !gdk_pixbuf_save_to_buffer(scaled.get(), &raw, &len, "png", &save_err, nullptr)) {
      encode_failed = true;
      return images;
    }
    GCharPtr buf(raw);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buf.get());
    images[i].assign(bytes, bytes + len);
  }
  return images;
}

// The whole file when it is a regular file that we may write.
std::optional<pe::Bytes> read_writable(const char* path, struct stat& st) {
  File f(std::fopen(path, "rbe"));
  if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) ||
      faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
    return std::nullopt;
  pe::Bytes data(static_cast<std::size_t>(st.st_size));
  if (std::fread(data.data(), 1, data.size(), f.get()) != data.size()) return std::nullopt;
  return data;
}

// Writes `data` to a new file beside `path` and renames it over `path`,
// keeping the old file's mode and, where allowed, its owner.
bool replace_file(const std::string& path, const struct stat& old, const pe::Bytes& data) {
  const std::size_t slash = path.rfind('/');
  std::string tmp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  File f(fdopen(fd, "wb"));
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  bool ok = write_all(fd, reinterpret_cast<const char*>(data.data()), data.size()) &&
            fchmod(fd, old.st_mode & 07777) == 0;
  if (ok && fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away; the mode still carries over.
  }
  ok = ok && fsync(fd) == 0;
  ok = std::fclose(f.release()) == 0 && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

}  // namespace

int run_embed_icon(const char* exe_path, const char* png_path) {
  bool encode_failed = false;
  const std::optional<pe::IconImages> images = make_icons(png_path, encode_failed);
  if (!images) {
    std::fprintf(stderr, "embed-icon: cannot read %s\n", png_path);
    return 1;
  }
  if (encode_failed) {
    std::fprintf(stderr, "embed-icon: resource update failed\n");
    return 1;
  }

  // The rename replaces the link's target, not a symbolic link itself.
  char real[PATH_MAX];
  struct stat st {};
  std::optional<pe::Bytes> file;
  if (realpath(exe_path, real)) file = read_writable(real, st);
  if (!file) {
    std::fprintf(stderr, "embed-icon: cannot open %s for update\n", exe_path);
    return 1;
  }

  const pe::WriteResult r = pe::embed_icons(*file, *images);
  if (r.status == pe::Status::not_pe || r.status == pe::Status::corrupt) {
    std::fprintf(stderr, "embed-icon: cannot open %s for update\n", exe_path);
    return 1;
  }
  if (r.status != pe::Status::ok || !replace_file(real, st, r.file)) {
    std::fprintf(stderr, "embed-icon: resource update failed\n");
    return 1;
  }
  return 0;
}

}  // namespace velmor
