// Mode selection from the command line. Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

enum class Mode {
  embed_icon,  // --embed-icon exe png
  help,        // --help or -h alone: the help text, exit 0
  version,     // --version alone: the version, exit 0
  usage,       // too few arguments
  spawn,       // --spawn program [args]
  run,         // --run program [args]
  open,        // --open pipe app-exe [target]
  handoff,     // --handoff pipe payload
  host,        // window host: page pipe [title] [WxH] [version]
};

// The tests are made in a fixed order and the first match wins, so that for
// example "--open" with exactly three arguments is a page address.
Mode select_mode(const std::vector<std::string_view>& args);

// The usage text, with argument 0 in both places.
std::string usage_text(std::string_view argv0);

// --help: every mode with its arguments, the environment variables, the
// exit codes and where the reference is.
std::string help_text(std::string_view argv0);

// --version: "velmor-launcher <version>".
std::string version_text();

}  // namespace velmor
