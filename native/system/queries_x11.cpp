/*
 * Reads the idle time and the active window from the X server, and a process's program name from
 * /proc. The X readers first get the display from GDK and return nothing when it is not an X11
 * one. foreground_window goes from a root window property to the window, its geometry and its pid;
 * the window can vanish between these requests, so they run under an error trap.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>

#include "system/queries_glue.h"

namespace velmor {

namespace {

// The type test comes before the X11 call, which is valid only for an X11 display. ErrorTrap makes
// no such test, so create one only after this returned a display.
Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// Errors of a window that went away meanwhile are expected: trapped.
class ErrorTrap {
 public:
  ErrorTrap() : display_(gdk_display_get_default()) { gdk_x11_display_error_trap_push(display_); }
  // Popping in the destructor keeps push and pop paired on every early return.
  ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  GdkDisplay* display_;
};

// The first 32-bit item of a window property of type `type`.
std::optional<unsigned long> card_property(Display* dpy, Window w, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, type, &actual, &format, &n, &after,
                         &raw) != Success)
    return std::nullopt;
  // Takes ownership before the checks, so the buffer is freed on each path. A property of another
  // type still reports Success, only without data, hence the tests of type, format and count.
  XPtr<unsigned char> data(raw);
  if (actual != type || format != 32 || n < 1 || !data) return std::nullopt;
  // Xlib hands out 32-bit items as C longs, 8 bytes each on 64-bit Linux, so the buffer must not
  // be read as 32-bit integers.
  return reinterpret_cast<unsigned long*>(data.get())[0];
}

}  // namespace

std::optional<std::uint64_t> idle_milliseconds() {
  Display* dpy = x_display();
  int event_base = 0, error_base = 0;
  if (!dpy || !XScreenSaverQueryExtension(dpy, &event_base, &error_base)) return std::nullopt;
  XPtr<XScreenSaverInfo> info(XScreenSaverAllocInfo());
  if (!info || !XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info.get())) return std::nullopt;
  return info->idle;
}

std::optional<ForegroundWindow> foreground_window() {
  Display* dpy = x_display();
  if (!dpy) return std::nullopt;
  ErrorTrap trap;
  Window root = DefaultRootWindow(dpy);
  auto active = card_property(dpy, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || *active == None) return std::nullopt;
  Window w = *active;
  Window r = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(dpy, w, &r, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  Window child = None;
  int rx = 0, ry = 0;
  // The x and y of XGetGeometry are relative to the parent, which may be a window manager's frame.
  // The window's corner is therefore translated to the root, and only the size is taken from the
  // geometry.
  if (!XTranslateCoordinates(dpy, w, root, 0, 0, &rx, &ry, &child)) return std::nullopt;
  ForegroundWindow fg;
  fg.rect = {rx, ry, rx + static_cast<int>(width), ry + static_cast<int>(height)};
  // A window without this property is still returned, with pid 0.
  if (auto pid = card_property(dpy, w, "_NET_WM_PID", XA_CARDINAL)) fg.pid = static_cast<long>(*pid);
  return fg;
}

std::optional<std::string> program_of(long pid) {
  if (pid <= 0) return std::nullopt;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::array<char, 4096> buf{};
  ssize_t n = readlink((proc + "/exe").c_str(), buf.data(), buf.size() - 1);
  // readlink adds no terminating zero, so the length comes from its result.
  if (n > 0) return process_name(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  // Another user's process: its executable is hidden, its short name is not.
  std::ifstream comm(proc + "/comm");
  std::string name;
  // The kernel cuts this name to 15 characters, so a long program name can arrive shortened.
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  return std::nullopt;
}

}  // namespace velmor
