/*
 * Finds a RandR output by its connector name and replaces or deletes its EDID property.
 */
#include "output_edid.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <vector>

bool set_output_edid(const std::string& output, const std::string& hex) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
  if (!res) return false;
  Atom edid = XInternAtom(dpy, RR_PROPERTY_RANDR_EDID, False);
  bool found = false;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (info && output == info->name) {
      found = true;
      if (hex.empty()) {
        XRRDeleteOutputProperty(dpy, res->outputs[i], edid);
      } else {
        std::vector<unsigned char> bytes;
        // Two digits make one byte, so "00ff" gives 0x00 and 0xff; a last unpaired digit is
        // ignored.
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2) bytes.push_back(std::stoi(hex.substr(k, 2), nullptr, 16));
        XRRChangeOutputProperty(dpy, res->outputs[i], edid, XA_INTEGER, 8, PropModeReplace, bytes.data(),
                                static_cast<int>(bytes.size()));
      }
    }
    if (info) XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(res);
  // Waits until the server has processed the requests, so a query made after the return sees the
  // new property.
  XSync(dpy, False);
  return found;
}
