// The command table: recognises each command line from the backend by its
// leading word, splits its arguments into a record, and keeps the state of
// menu, tray and context blocks across lines.
//
// Pure: no GTK, GLib or X11 here. The reader owns one CommandParser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "menus/menu_blocks.h"
#include "menus/menu_model.h"

namespace webview::detail {
class gtk_webkit_engine;
}

namespace velmor {

using Engine = webview::detail::gtk_webkit_engine;

// One kind per row of the table. Rows that only change block state on the
// reader itself (begin lines, item lines) produce `block`.
enum class Cmd : std::uint8_t {
  none,
  ret,          // RET id status result
  eval,         // EVAL / EVAL@target
  title,        // TITLE / TITLE@target
  size,         // SIZE / SIZE@target
  winopen,      // WINOPEN fields
  pipelock,     // PIPELOCK path (the reader's own)
  winclose,     // WINCLOSE id
  dlg,          // DLG id kind args...
  menuend,      // MENUEND: target + menus
  menureset,    // MENURESET@id
  block,        // a block line the reader keeps to itself
  trayend,      // TRAYEND: header + items
  trayremove,   // TRAYREMOVE
  winop,        // WINOP / WINOP@target op
  ctxend,       // CTXEND: items
  ctxclear,     // CTXCLEAR
  ctxsuppress,  // CTXSUPPRESS flag (reader and UI)
  hkreg,        // HKREG id fields
  hkunreg,      // HKUNREG id
  menuupd,      // MENUUPD / MENUUPD@target fields
  get,          // GET id query
  notify,       // NOTIFY fields
  chrome,       // CHROME / CHROME@target fields
  dragwin,      // DRAGWIN / DRAGWIN@target
  resizewin,    // RESIZEWIN / RESIZEWIN@target edge
  clipwrite,    // CLIPWRITE fields
  clipwatch,    // CLIPWATCH interval
  keystroke,    // KEYSTROKE id combo
  perm,         // PERMCHK / PERMREQ id name
  shell,        // SHELL id arg
  power,        // POWER id arg
  sound,        // SOUND [id [name]]
  secret,       // SECRET id arg
  cookies,      // COOKIES id arg
  attention,    // ATTENTION count
  badge,        // BADGE text
  progress,     // PROGRESS value
  appicon,      // APPICON path
  login,        // LOGIN id arg
  voices,       // VOICES id
  saystop,      // SAYSTOP
  say,          // SAY id text
  pdf,          // PDF id path / PDF@window id path
  capture,      // CAPTURE id [arg]
  thumb,        // THUMB id arg
  dragout,      // DRAGOUT fields
  auth,         // AUTH id [reason]
  unsupported,  // OSA OCR RECORD WINCTRL PICKCOLOR SPOTLIGHT (reader replies)
  ai,           // AI op id (reader replies)
  audiotap_stop,// AUDIOTAP STOP (the reader's own)
  audiotap,     // AUDIOTAP id scope flag interval (the reader's own)
  print,        // PRINT / PRINT@window
  reload,       // RELOAD
  navr,         // NAVR token answer
  popupr,       // POPUPR token answer
  find,         // FIND id text forward matchcase
  stopfind,     // STOPFIND id
  quit,         // QUIT
  count_
};

struct Command;
class CommandParser;

// A command handler: runs with the engine (null in no-main-window mode) and
// the record, which it may consume. The record's texts are views into the
// bytes read; they last as long as the call (Command::own() makes a record
// that outlives it).
using Handler = void (*)(Engine* engine, Command& record);

// Where a record is carried out: handed to its handler like any other work
// of the UI thread (dropped once the launcher is closing), or at once as its
// line is read, before the next line (the immediate replies, the audio tap).
enum class RunOn : std::uint8_t { ui, reader };

// How a row's word must meet the line.
enum class RowTest : std::uint8_t {
  begins,        // the line begins with the word (spaces included)
  is,            // the line is the word
  space_or_at,   // the word, then a space or an @
  is_or_space,   // the word alone, or the word and a space
  is_or_at,      // the word alone, or the word and an @
};
// Which block must be open for a row to apply.
enum class RowWhen : std::uint8_t { always, in_block, in_menu };

// Fills the record from byte `at` on; false ends recognition (the line is
// ignored without trying later rows).
using RowSplit = bool (*)(CommandParser& p, std::string_view line, Command& out, std::size_t at);

// For the debug diagnostics: what a row's split read with its defaults or
// left out in a line it took (a number that is not one, fields beyond the
// ones the command uses); empty when there is nothing to say. `line` is the
// line after parsing.
using RowFaults = std::string (*)(std::string_view line, const Command& record);

// One row of the command table. A command family lists its rows in a
// header of its own folder (see families.h), each naming its split, where
// it runs, its handler and, where a split reads defaults, its faults.
struct CommandRow {
  std::string_view word;
  RowTest test;
  RowWhen when;
  Cmd kind;
  std::uint8_t row;  // the row's number (rows sharing a test share it)
  std::uint8_t at;   // where the split starts reading
  RowSplit split;
  RunOn on = RunOn::ui;
  Handler handler = nullptr;
  RowFaults faults = nullptr;
};

// The named arguments of a family's command live in the record, filled by
// the row's split (set_args) and read by the handler (args). An argument
// struct holds views, numbers and flags only, and lists its views in
// views(), so a record that is made to own its bytes keeps them valid.
inline constexpr std::size_t kArgsSize = 96;  // the largest argument struct (NOTIFY's) fits
template <class A>
concept CommandArgs = std::is_trivially_copyable_v<A> && std::is_trivially_destructible_v<A> &&
                      sizeof(A) <= kArgsSize && alignof(A) <= alignof(std::max_align_t) && requires(A a) { a.views(); };

// The record of one command. It owns a copy of the line, and its texts are
// views into that copy (unescaped in place where the table says so), so a
// record costs one copy of the line however many arguments it has. Besides
// the family's named arguments it holds what several families share: the
// window a command names, the fields of a list, a block's payload.
// Records move but do not copy: the views follow the buffer.
struct Command {
  Command() = default;
  Command(Command&&) noexcept = default;
  Command& operator=(Command&&) noexcept = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Cmd kind = Cmd::none;
  int row = 0;                 // row of the command table that matched (1..69)
  std::string_view target;     // window id: EVAL TITLE SIZE WINOP MENUUPD CHROME DRAGWIN
                               // RESIZEWIN PDF PRINT MENUEND; "main" for the plain forms
  std::vector<std::string_view> fields;  // lists: WINOPEN DLG MENUUPD CHROME CLIPWRITE
                                         // DRAGOUT (split, see their rows)
  // A block's payload, set by its end line's split through hold_*.
  std::vector<TopMenu> menus;  // MENUEND
  std::vector<MenuItem> items; // TRAYEND, CTXEND
  TrayHeader tray;             // TRAYEND

  RunOn on = RunOn::ui;        // from the row; a split may answer at once instead

  // The family's named arguments: set by the split, read by the handler. A
  // record holding other arguments (or none) reads as default-made ones.
  template <CommandArgs A>
  A& set_args() {
    A* a = ::new (static_cast<void*>(args_)) A{};
    args_type_ = &args_type_of<A>;
    return *a;
  }
  template <CommandArgs A>
  const A& args() const {
    static const A none{};
    return args_type_ == &args_type_of<A> ? *const_cast<Command*>(this)->args_ptr<A>() : none;
  }

  // A block's end line hands its payload over. MENUEND's target is copied
  // into the record: the parser's block state moves on with the next block
  // while the record waits for the UI thread.
  void hold_menus(std::string_view menu_target, std::vector<TopMenu> top_menus);
  void hold_items(std::vector<MenuItem> block_items);
  void hold_tray(const TrayHeader& header, std::vector<MenuItem> tray_items);

  // Empties every member; the line buffer keeps its capacity for reuse.
  // Inline: it runs for every line.
  void clear() {
    kind = Cmd::none;
    row = 0;
    target = {};
    fields.clear();
    on = RunOn::ui;
    args_type_ = nullptr;
    // Block payloads are rare: touch them only when used.
    if (has_block_) [[unlikely]]
      clear_block();
  }
  // Makes the record independent of the line it was parsed from (copies
  // the line once and points the views at the copy). Needed before the
  // record outlives the line; cheap when it already owns its bytes.
  void own();

 private:
  friend class CommandParser;
  void clear_block();
  void rebase(std::string_view& v);
  template <class T>
  void rebase(T&) {}  // numbers and flags of an argument struct
  // One per argument struct: its address tells the structs apart, and it
  // knows how to point the struct's views at a copy of the line.
  struct ArgsType {
    void (*rebase)(Command& c);
  };
  template <class A>
  static void rebase_views(Command& c) {
    std::apply([&c](auto&... v) { (c.rebase(v), ...); }, c.args_ptr<A>()->views());
  }
  template <class A>
  static inline const ArgsType args_type_of{&rebase_views<A>};
  template <class A>
  A* args_ptr() { return std::launder(reinterpret_cast<A*>(args_)); }

  alignas(std::max_align_t) unsigned char args_[kArgsSize];
  const ArgsType* args_type_ = nullptr;

  std::vector<char> storage_;      // heap-only, so moving keeps every view valid
  std::vector<char> block_target_; // MENUEND's target: the parser's block state moves on
  bool has_block_ = false;         // menus, items or tray are filled
  const char* line_ = nullptr;     // the bytes the views point into
  std::size_t line_len_ = 0;
  bool owned_ = true;              // line_ is storage_
};

class CommandParser {
 public:
  // Recognises a line (without its line feed). Fills `out` and returns its
  // kind; Cmd::none means the line is ignored. `out` is reused between calls.
  //
  // parse_in_place works on the caller's writable bytes (escapes are undone
  // in place) and `out` points into them until out.own() is called; parse
  // copies the line into `out` first.
  Cmd parse_in_place(char* line, std::size_t n, Command& out);
  Cmd parse(std::string_view line, Command& out);

  // For diagnostics (slow; meant for debug logging only).
  //
  // Why a line that parse returned Cmd::none for was ignored ("unknown
  // command", "missing fields", ...). `out` is the record that parse left.
  std::string why_ignored(std::string_view line, const Command& out) const;
  // What the table read with its defaults or left out in a line it did
  // take, as the row's RowFaults says. `line` is the line after parsing
  // (only the fields the table unescapes have changed in it).
  static std::string read_with_faults(std::string_view line, const Command& cmd);

  bool in_menu_block() const { return blocks_.in_menu(); }
  bool in_tray_block() const { return blocks_.in_tray(); }
  bool in_context_block() const { return blocks_.in_context(); }
  // The block state, persisting across lines, for the block rows' splits.
  MenuBlocks& blocks() { return blocks_; }

 private:
  // The command table's index and its row tests (commands.cpp).
  struct Rules;

  MenuBlocks blocks_;
};

}  // namespace velmor
