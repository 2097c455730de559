// --embed-icon exe png: writes a PNG as the multi-size icon of a Windows
// executable. Returns the process exit code.
#pragma once

namespace velmor {

int run_embed_icon(const char* exe_path, const char* png_path);

}  // namespace velmor
