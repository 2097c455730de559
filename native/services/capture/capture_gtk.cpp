// CAPTURE and THUMB: a screen's rectangle of the root window (on a Wayland
// desktop, of the screenshot portal's picture), or a file's picture (the
// image itself, else its type's themed icon), written as a PNG file in the
// temporary folder. The caller owns the file.
#include <errno.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "launcher/json_writer.h"
#include "launcher/text.h"
#include "services/capture/desktop_picture.h"
#include "services/capture/rows.h"
#include "system/portal.h"
#include "system/portal_dbus.h"
#include "system/screens.h"

namespace velmor {

namespace {

struct Png {
  std::string path;
  int width = 0, height = 0;
};

gboolean write_fd(const gchar* buf, gsize count, GError** error, gpointer data) {
  int fd = *static_cast<int*>(data);
  if (write_all(fd, buf, count)) return TRUE;
  g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(errno), "write failed");
  return FALSE;
}

// A new file named vlp<unique>.tmp.png in the temporary folder, created
// exclusively (mode 0600) and written through its descriptor, so no other
// file can stand in for it between naming and writing.
std::optional<Png> write_png(GdkPixbuf* pixbuf) {
  if (!pixbuf) return std::nullopt;
  std::string name = std::string(g_get_tmp_dir()) + "/vlpXXXXXX.tmp.png";
  int fd = ::mkstemps(name.data(), 8);
  if (fd < 0) {
    debug_log("launcher: cannot create a file in %s\n", g_get_tmp_dir());
    return std::nullopt;
  }
  GErrorOut err;
  bool ok = gdk_pixbuf_save_to_callback(pixbuf, &write_fd, &fd, "png", &err, nullptr);
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    debug_log("launcher: PNG not written: %s\n", err.message());
    ::unlink(name.c_str());
    return std::nullopt;
  }
  return Png{name, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

std::string png_reply(const Png& png) {
  JsonWriter w;
  w.object().member("ok", true).member("path", png.path).member("width", png.width).member("height", png.height);
  return std::move(w.end()).take();
}

constexpr const char* kCaptureFailed = R"({"ok":false,"error":"capture failed"})";

// Screen `n` of `screens` cut out of the portal's picture of the whole
// desktop.
std::optional<Png> screen_of_picture(const char* uri, const std::vector<Screen>& screens, std::size_t n) {
  GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
  if (!path) return std::nullopt;
  GErrorOut err;
  GRef<GdkPixbuf> whole(gdk_pixbuf_new_from_file(path.get(), &err));
  if (!whole) {
    debug_log("launcher: cannot read the portal's screenshot %s: %s\n", path.get(), err.message());
    return std::nullopt;
  }
  auto r = screen_in_desktop_picture(gdk_pixbuf_get_width(whole.get()), gdk_pixbuf_get_height(whole.get()),
                                     screens, n);
  if (!r) return std::nullopt;
  GRef<GdkPixbuf> part(gdk_pixbuf_new_subpixbuf(whole.get(), r->left, r->top, r->width(), r->height()));
  return write_png(part.get());
}

// The compositor alone sees every window: it takes the picture, without
// asking the user, and names the file it wrote.
void capture_through_portal(std::string id, std::vector<Screen> screens, std::size_t n) {
  portal::request(
      portal::kScreenshot, "Screenshot",
      [](const std::string& tok) {
        return g_variant_new("(s@a{sv})", portal::parent_window().c_str(),
                             portal::options(tok, {{"interactive", g_variant_new_boolean(FALSE)}}));
      },
      [id = std::move(id), screens = std::move(screens), n](std::uint32_t code, GVariant* results) {
        const char* uri = nullptr;
        std::optional<Png> png;
        if (code == portal::success && g_variant_lookup(results, "uri", "&s", &uri)) png = screen_of_picture(uri, screens, n);
        reply(id, png ? png_reply(*png) : std::string(kCaptureFailed));
      });
}

void capture_root_window(std::string_view id, const PixelRect& px) {
  // Only an X server hands out its root window's pixels.
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    reply(id, kCaptureFailed);
    return;
  }
  // The root window is in GDK's units; the picture comes back in device
  // pixels, the size of the monitor.
  GdkWindow* root = gdk_get_default_root_window();
  int scale = gdk_window_get_scale_factor(root);
  GRef<GdkPixbuf> shot(gdk_pixbuf_get_from_window(root, px.left / scale, px.top / scale, px.width() / scale,
                                                  px.height() / scale));
  auto png = write_png(shot.get());
  reply(id, png ? png_reply(*png) : std::string(kCaptureFailed));
}

}  // namespace

void on_capture(Engine*, Command& record) {
  const auto& rec = record.args<CaptureArgs>();
  int n = parse_int(rec.display);
  std::vector<Screen> screens = enumerate_screens();
  if (n < 0 || static_cast<std::size_t>(n) >= screens.size()) {
    reply(rec.id, R"({"ok":false,"error":"no such display"})");
    return;
  }
  const PixelRect px = screens[static_cast<std::size_t>(n)].pixels;
  if (!portal::wayland_session()) {
    capture_root_window(rec.id, px);
    return;
  }
  // Under XWayland the root window shows only X clients: the portal first.
  portal::when_available(portal::kScreenshot, [id = std::string(rec.id), screens = std::move(screens), n,
                                                px](bool offered) mutable {
    if (offered)
      capture_through_portal(id, std::move(screens), static_cast<std::size_t>(n));
    else
      capture_root_window(id, px);
  });
}

namespace {

// The file's own picture when it is an image gdk-pixbuf reads, fitted into
// the square; else the themed icon of its type (folders included).
GRef<GdkPixbuf> picture_of(const std::string& path, int size) {
  GRef<GFile> file(g_file_new_for_path(path.c_str()));
  GRef<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_STANDARD_ICON
                                         "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                         G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (!info) return nullptr;
  const char* type = g_file_info_get_content_type(info.get());
  if (g_file_info_get_file_type(info.get()) == G_FILE_TYPE_REGULAR && type && g_content_type_is_a(type, "image/*")) {
    if (GdkPixbuf* p = gdk_pixbuf_new_from_file_at_scale(path.c_str(), size, size, TRUE, nullptr)) {
      // Photos carry their orientation in a tag.
      GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(p);
      g_object_unref(p);
      return GRef<GdkPixbuf>(upright);
    }
  }
  GIcon* icon = g_file_info_get_icon(info.get());
  if (!icon) return nullptr;
  auto flags = GTK_ICON_LOOKUP_FORCE_SIZE;
  GRef<GtkIconInfo> found(gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size, flags));
  if (!found) {
    // A type the theme has no icon for.
    GRef<GIcon> generic(g_themed_icon_new("text-x-generic"));
    found.reset(gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), generic.get(), size, flags));
  }
  if (!found) return nullptr;
  return GRef<GdkPixbuf>(gtk_icon_info_load_icon(found.get(), nullptr));
}

}  // namespace

void on_thumb(Engine*, Command& record) {
  const auto& rec = record.args<ThumbArgs>();
  std::string path = unescaped(rec.path);
  int size = rec.size;
  if (size < 1) size = 256;
  std::optional<Png> png;
  if (!path.empty()) {
    GRef<GdkPixbuf> picture = picture_of(path, size);
    png = write_png(picture.get());
  }
  reply(rec.id, png ? png_reply(*png) : std::string(R"({"ok":false,"error":"no thumbnail"})"));
}

}  // namespace velmor
