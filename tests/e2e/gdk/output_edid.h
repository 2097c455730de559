// Output properties set as the X server's driver sets them for a real
// monitor (output_edid.cpp: Xlib's names stay out of the tests).
#pragma once

#include <string>

// Sets the EDID of the RandR output named `output` to the bytes written in
// `hex`, or removes it for an empty text. False when there is no such
// output. Uses GDK's default display.
bool set_output_edid(const std::string& output, const std::string& hex);
