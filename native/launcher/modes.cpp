/*
 * Turns the argument count and the first argument into a mode, and builds the texts that the help,
 * version and usage modes print. select_mode only reads its arguments; running the chosen mode is
 * left to the caller. The text functions keep no state and return a new string on each call. The
 * version and the documentation folder are macros, joined to the neighbouring literals at compile
 * time.
 */
#include "modes.h"

#ifndef VELMOR_VERSION
// Must be a string literal, quotes included: help_text and version_text place it right beside
// other literals.
#define VELMOR_VERSION "unknown"
#endif
#ifndef VELMOR_DOC_DIR
// Also a string literal, given without a final slash because help_text adds one.
#define VELMOR_DOC_DIR "/usr/share/doc/velmor"
#endif

namespace velmor {

// Counts include the program name. The order decides the unclear cases: "--open S" has n = 3 and
// is taken as a page and a socket, while "--open S APP" has n = 4 and reaches the open test.
Mode select_mode(const std::vector<std::string_view>& args) {
  const std::size_t n = args.size();
  // With no argument after the program name, `first` is empty and matches none of the options, so
  // args[1] is not read out of range.
  const std::string_view first = n > 1 ? args[1] : std::string_view{};
  // The count must match exactly: with a fifth argument "--embed-icon" falls through to the window
  // host as its page.
  if (n == 4 && first == "--embed-icon") return Mode::embed_icon;
  if (n == 2 && (first == "--help" || first == "-h")) return Mode::help;
  if (n == 2 && first == "--version") return Mode::version;
  // Comes after the help and version tests, which need n == 2 themselves. What is left here lacks
  // a second argument, so a page without a socket, or "--spawn" without a program, gives the usage
  // text.
  if (n <= 2) return Mode::usage;
  // Spawn and run are tested before the n == 3 rule, since "--spawn PROGRAM" has exactly three
  // arguments and would otherwise open a window.
  if (first == "--spawn") return Mode::spawn;
  if (first == "--run") return Mode::run;
  if (n == 3) return Mode::host;
  if (first == "--open") return Mode::open;
  // One payload only: "--handoff S P X" has n = 5 and becomes a window host.
  if (n == 4 && first == "--handoff") return Mode::handoff;
  return Mode::host;
}

// The seven spaces after the line feed are as wide as "usage: ", so both command lines start in
// the same column.
std::string usage_text(std::string_view argv0) {
  std::string a(argv0);
  return "usage: " + a + " <html-file-or-url> <pipe-name> [title] [WxH] [version]\n       " + a +
         " --embed-icon <exe> <png>\n";
}

// Neighbouring literals are joined before any + is applied, so each + needs `a` or the growing
// string on one side. Keep that in mind when adding a line that names the program.
std::string help_text(std::string_view argv0) {
  std::string a(argv0);
  return "velmor-launcher " VELMOR_VERSION ": the window host of a velmor application.\n"
         "A backend listens on a Unix socket and starts the launcher with the socket's\n"
         "path; from then on the two talk in text lines over the socket.\n"
         "\n"
         "usage:\n"
         "  " + a + " PAGE SOCKET [TITLE] [WxH] [VERSION]\n"
         "      show PAGE (a file path or an http(s):// URL) in the main window and\n"
         "      take commands from the backend listening on SOCKET. TITLE defaults to\n"
         "      \"velmor\", the size to 960x640 points, VERSION to 0.0.0.\n"
         "  " + a + " --open SOCKET APP [TARGET]\n"
         "      hand TARGET (a URL or a path; none: just activate) to the running\n"
         "      instance listening on SOCKET, starting APP when none listens.\n"
         "  " + a + " --handoff SOCKET PAYLOAD\n"
         "      send the line PAYLOAD to the running instance listening on SOCKET.\n"
         "  " + a + " --spawn PROGRAM [ARGS...]\n"
         "      start PROGRAM detached, in a session of its own.\n"
         "  " + a + " --run PROGRAM [ARGS...]\n"
         "      run PROGRAM, wait for it and exit with its code; it ends with the launcher.\n"
         "  " + a + " --embed-icon EXE PNG\n"
         "      make PNG the icon of the Windows executable EXE.\n"
         "  " + a + " --help | --version\n"
         "\n"
         "environment (window host):\n"
         "  VELMOR_PIPE_TOKEN      greeting token, sent as \"HELLO <token>\" (1-127 characters)\n"
         "  VELMOR_DEBUG           1: developer tools (F12) and diagnostics on standard\n"
         "                         error; open: the developer tools open at start\n"
         "  VELMOR_LAUNCHER_DEBUG  any value: diagnostics on standard error (older name)\n"
         "  VELMOR_NO_MAIN_WINDOW  1: no main window, pages only in secondary windows\n"
         "  VELMOR_DEFER_SHOW      1: the main window starts hidden (shown by the backend,\n"
         "                         or after 3 seconds)\n"
         "  VELMOR_ACTIVATION      accessory: the main window stays hidden and off the taskbar\n"
         "  VELMOR_TRANSPARENT     1: transparent main window\n"
         "  VELMOR_BROWSERACCEL    1: keep the browser's own shortcut keys\n"
         "  VELMOR_ICON            image file for the window icons\n"
         "  VELMOR_UA              user-agent text\n"
         "  VELMOR_INJECT          script added to every page after window.velm\n"
         "  VELMOR_DOWNLOADS       deny, ask, or (default) save downloads without asking\n"
         "  VELMOR_POPUPS          window: popups open in windows of their own; otherwise\n"
         "                         the backend is asked, with this as the default answer\n"
         "  VELMOR_APP_EXE         the application's executable (its identity, desktop file)\n"
         "  VELMOR_WEBVIEW2_DATA   the browser data folder\n"
         "  VELMOR_TEST_AUTODLG    answer native dialogs automatically (tests)\n"
         "  VELMOR_TEST_SHARE_ROOT a local folder that stands in for network shares (tests)\n"
         "\n"
         "exit codes: 0 after QUIT or when the backend closes the socket, 1 when the\n"
         "socket cannot be connected or the window cannot be made, 3 with no display.\n"
         "\n"
         "reference (the wire protocol, the page API, security, every variable):\n"
         "  " VELMOR_DOC_DIR "/, or docs/ in the source tree\n";
}

// Ends with its own line feed, because main prints it with fputs, which adds none.
std::string version_text() { return "velmor-launcher " VELMOR_VERSION "\n"; }

}  // namespace velmor
