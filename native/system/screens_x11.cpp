/*
 * Reads the raw EDID bytes of a monitor's RandR output into a string, giving the empty text when a
 * step on the way fails.
 */
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <string>

#include "system/screens_glue.h"

namespace velmor {

std::string monitor_edid(GdkMonitor* monitor) {
  if (!GDK_IS_X11_MONITOR(monitor)) return {};
  const RROutput output = gdk_x11_monitor_get_output(monitor);
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_monitor_get_display(monitor));
  if (!output || !dpy) return {};
  // True looks up an atom without making it: where nobody has made it, no output has the property.
  Atom edid_atom = XInternAtom(dpy, RR_PROPERTY_RANDR_EDID, True);
  if (edid_atom == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The output can vanish before the request arrives, and without the trap GDK would end the
  // program on the X error.
  gdk_x11_display_error_trap_push(gdk_monitor_get_display(monitor));
  // 256 bytes: the base block and one extension block, as 32-bit units.
  int rc = XRRGetOutputProperty(dpy, output, edid_atom, 0, 64, False, False, AnyPropertyType, &type, &format, &items,
                                &after, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_monitor_get_display(monitor));
  std::string edid;
  // With format 8 the item count is the byte count; it is passed along because an EDID contains
  // zero bytes.
  if (rc == Success && data && format == 8 && type == XA_INTEGER) edid.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return edid;
}

}  // namespace velmor
