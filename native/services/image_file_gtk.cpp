#include "services/image_file.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>

#include <cerrno>

#include "launcher/unique_fd.h"

namespace velmor {

GRef<GdkPixbuf> load_image_file(const std::string& path, GError** error) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer. It has
  // no effect on the reads of a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    int e = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(e), "%s", g_strerror(e));
    return {};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "not a regular file");
    return {};
  }
  GRef<GInputStream> in(g_unix_input_stream_new(fd.release(), TRUE));
  return GRef<GdkPixbuf>(gdk_pixbuf_new_from_stream(in.get(), nullptr, error));
}

}  // namespace velmor
