// Process entry: picks the mode from the command line.
#include <cstdio>
#include <string_view>
#include <vector>

#include "launcher/app.h"
#include "launcher/handoff.h"
#include "launcher/icon_tool.h"
#include "launcher/modes.h"

// Every case returns, so the code after the switch runs only for a value that is none of the
// enumerators.
int main(int argc, char** argv) {
  // The views point into argv, so the argument text itself is not copied.
  std::vector<std::string_view> args(argv, argv + argc);
  using velmor::Mode;
  switch (velmor::select_mode(args)) {
    case Mode::embed_icon:
      // select_mode picks this mode only with exactly four arguments, so argv[2] and argv[3]
      // exist.
      return velmor::run_embed_icon(argv[2], argv[3]);
    case Mode::help:
      std::fputs(velmor::help_text(argv[0]).c_str(), stdout);
      return 0;
    case Mode::version:
      std::fputs(velmor::version_text().c_str(), stdout);
      return 0;
    case Mode::usage: {
      // An empty argument list also ends up here, and then argv[0] is no usable string.
      std::string text = velmor::usage_text(argc > 0 ? argv[0] : "velmor-launcher");
      std::fputs(text.c_str(), stderr);
      return 1;
    }
    case Mode::spawn:
      return velmor::run_spawn(args);
    case Mode::run:
      return velmor::run_run(args);
    case Mode::open:
      return velmor::run_open(args);
    case Mode::handoff:
      return velmor::run_handoff(args);
    case Mode::host:
      return velmor::run_window_host(args);
  }
  return 1;
}
