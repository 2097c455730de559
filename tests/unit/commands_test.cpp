// The command table: every row's recognition and split, the order effects
// between rows, and the block state of menu, tray and context blocks.
#include "launcher/commands.h"

#include <gtest/gtest.h>

#include "launcher/families.h"

#include <functional>
#include <set>

using namespace velmor;

namespace {

using Fields = std::vector<std::string_view>;

// One case of the table. The lines in before go to the same parser ahead of line, and their
// results are not checked. Several cases may share a row number, for example to cover a line with
// and without its optional parts.
struct Row {
  std::vector<std::string> before;  // lines sent first (to open a block)
  std::string line;
  Cmd kind;
  int row;
  // Left null when kind and row say enough. The lambdas take auto&, which makes the record's type
  // dependent, hence the word template in front of args inside them.
  std::function<void(const Command&)> check = nullptr;
};

// Sends all the lines through one parser and one record, so the result shows what the last line
// leaves after the earlier ones. The parser belongs to the caller and outlives the returned
// record, which matters because a record may still refer to bytes the parser holds.
Command parse_after(CommandParser& p, const Row& r) {
  Command c;
  for (auto& b : r.before) p.parse(b, c);
  p.parse(r.line, c);
  return c;
}

// Built once, on the first call, and handed out by reference. Cases stand in the order of their
// row numbers. When a row is inserted into the command table, the numbers after it here have to
// move with it.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {{}, "RET abc 5 {\"a\":1}", Cmd::ret, 1, [](auto& c) {
         const auto& a = c.template args<RetArgs>();
         EXPECT_EQ(a.id, "abc"); EXPECT_EQ(a.status, 5); EXPECT_EQ(a.result, "{\"a\":1}"); }},
      {{}, "RET q1 x ", Cmd::ret, 1, [](auto& c) {
         // The status x is not a number and reads as 0. The space after it is needed even though
         // the result is empty: "RET x 0", which ends at the status, is among the ignored lines
         // below.
         EXPECT_EQ(c.template args<RetArgs>().status, 0); EXPECT_EQ(c.template args<RetArgs>().result, ""); }},
      {{}, "EVAL a\\nb", Cmd::eval, 2, [](auto& c) {
         // Without an @ part the target is main, and the two characters backslash and n in the
         // script become one newline.
         EXPECT_EQ(c.target, "main"); EXPECT_EQ(c.template args<EvalArgs>().script, "a\nb"); }},
      {{}, "EVAL@w1 x()", Cmd::eval, 2, [](auto& c) {
         EXPECT_EQ(c.target, "w1"); EXPECT_EQ(c.template args<EvalArgs>().script, "x()"); }},
      {{}, "EVAL@* x", Cmd::eval, 2, [](auto& c) { EXPECT_EQ(c.target, "*"); }},
      {{}, "TITLE@w2 My \\n title", Cmd::title, 3, [](auto& c) {
         // A title is taken as it stands: the backslash and n stay two characters here, unlike in
         // EVAL.
         EXPECT_EQ(c.target, "w2"); EXPECT_EQ(c.template args<TitleArgs>().title, "My \\n title"); }},
      {{}, "TITLE Hello", Cmd::title, 4, [](auto& c) {
         EXPECT_EQ(c.target, "main"); EXPECT_EQ(c.template args<TitleArgs>().title, "Hello"); }},
      {{}, "SIZE@w 800", Cmd::size, 5, [](auto& c) {
         // A missing height falls back to 400 when a window is named, but to 640 in the plain form
         // tested next. The two defaults belong to different rows and must not be merged.
         EXPECT_EQ(c.target, "w"); EXPECT_EQ(c.template args<SizeArgs>().width, 800); EXPECT_EQ(c.template args<SizeArgs>().height, 400); }},
      {{}, "SIZE 800", Cmd::size, 6, [](auto& c) {
         EXPECT_EQ(c.template args<SizeArgs>().width, 800); EXPECT_EQ(c.template args<SizeArgs>().height, 640); }},
      {{}, "SIZE 1024 768", Cmd::size, 6, [](auto& c) { EXPECT_EQ(c.template args<SizeArgs>().height, 768); }},
      {{}, "WINOPEN w1\tpage.html\t\tx", Cmd::winopen, 7, [](auto& c) {
         // Two tabs in a row give an empty field, which is kept so that x stays at index 3.
         EXPECT_EQ(c.fields, (Fields{"w1", "page.html", "", "x"})); }},
      {{}, "PIPELOCK /tmp/a b", Cmd::pipelock, 8, [](auto& c) {
         // The path is the whole rest of the line, so it may contain spaces.
         EXPECT_EQ(c.template args<PipeLockArgs>().path, "/tmp/a b"); EXPECT_EQ(c.on, RunOn::reader); }},
      {{}, "WINCLOSE w1", Cmd::winclose, 9, [](auto& c) { EXPECT_EQ(c.template args<WinCloseArgs>().id, "w1"); }},
      {{}, "DLG d1 message\tTitle\tBody", Cmd::dlg, 10, [](auto& c) {
         // The id ends at the first space; only what follows it is split at tabs, so message is
         // field 0.
         EXPECT_EQ(c.template args<DialogArgs>().id, "d1"); EXPECT_EQ(c.fields, (Fields{"message", "Title", "Body"})); }},
      {{}, "MENUBEGIN", Cmd::block, 11},
      {{}, "MENUBEGIN@main", Cmd::block, 11},
      {{}, "MENURESET@w1", Cmd::menureset, 12, [](auto& c) { EXPECT_EQ(c.template args<MenuResetArgs>().window, "w1"); }},
      {{"MENUBEGIN"}, "MENU File", Cmd::block, 13},
      {{"MENUBEGIN"}, "MENUROLE edit", Cmd::block, 13},
      {{"MENUBEGIN", "MENU F"}, "ITEM open\tOpen", Cmd::block, 14},
      {{"TRAYBEGIN"}, "SEP", Cmd::block, 14},
      {{"CTXBEGIN"}, "ROLEITEM copy", Cmd::block, 14},
      {{"CTXBEGIN"}, "SUB more", Cmd::block, 14},
      {{"CTXBEGIN", "SUB more"}, "SUBEND", Cmd::block, 14},
      {{"MENUBEGIN@w9", "MENU File", "ITEM a", "MENUROLE edit", "ROLEITEM standard"}, "MENUEND", Cmd::menuend, 15,
       [](auto& c) {
         // The window comes from the MENUBEGIN@w9 line, as MENUEND names none. Each MENU or
         // MENUROLE line starts a new menu and later items go to the latest one, so ROLEITEM
         // standard lands under edit. ITEM a has a single field, which serves as the label as
         // well.
         EXPECT_EQ(c.target, "w9");
         ASSERT_EQ(c.menus.size(), 2u);
         EXPECT_EQ(c.menus[0].title, "File");
         ASSERT_EQ(c.menus[0].items.size(), 1u);
         EXPECT_EQ(c.menus[0].items[0].label, "a");
         EXPECT_EQ(c.menus[1].role, "edit");
         EXPECT_EQ(c.menus[1].items[0].role, "standard");
       }},
      {{}, "TRAYBEGIN", Cmd::block, 16},
      {{"TRAYBEGIN Tip\ticon.png\t\ttooltip\t1", "ITEM quit\tQuit"}, "TRAYEND", Cmd::trayend, 17, [](auto& c) {
         // The fields go by position: title, icon, a third one left empty here, tooltip, then the
         // flag for the primary action. Dropping the empty third field would shift the tooltip out
         // of place.
         EXPECT_EQ(c.tray.title, "Tip"); EXPECT_EQ(c.tray.icon, "icon.png"); EXPECT_EQ(c.tray.tooltip, "tooltip");
         EXPECT_TRUE(c.tray.primary_action); ASSERT_EQ(c.items.size(), 1u); EXPECT_EQ(c.items[0].id, "quit"); }},
      {{}, "TRAYREMOVE", Cmd::trayremove, 18},
      {{}, "WINOP center", Cmd::winop, 19, [](auto& c) {
         EXPECT_EQ(c.target, "main"); EXPECT_EQ(c.template args<WinOpArgs>().op, "center"); }},
      {{}, "WINOP@w1 pos 1 2", Cmd::winop, 19, [](auto& c) {
         EXPECT_EQ(c.target, "w1"); EXPECT_EQ(c.template args<WinOpArgs>().op, "pos 1 2"); }},
      {{}, "CTXBEGIN", Cmd::block, 20},
      {{"CTXBEGIN", "ITEM a", "SEP"}, "CTXEND", Cmd::ctxend, 21, [](auto& c) { EXPECT_EQ(c.items.size(), 2u); }},
      {{}, "CTXCLEAR", Cmd::ctxclear, 22},
      {{}, "CTXSUPPRESS 1", Cmd::ctxsuppress, 23, [](auto& c) {
         EXPECT_TRUE(c.template args<ContextSuppressArgs>().suppress); EXPECT_EQ(c.on, RunOn::reader); }},
      {{}, "CTXSUPPRESS 0", Cmd::ctxsuppress, 23, [](auto& c) { EXPECT_FALSE(c.template args<ContextSuppressArgs>().suppress); }},
      {{}, "HKREG h1 ctrl+k\tglobal", Cmd::hkreg, 24, [](auto& c) {
         // Position alone decides: the text up to the tab becomes the name and the text after it
         // the combo. A line without that tab is ignored, as "HKREG h1 onlyone" shows below.
         const auto& a = c.template args<HotkeyArgs>();
         EXPECT_EQ(a.id, "h1"); EXPECT_EQ(a.name, "ctrl+k"); EXPECT_EQ(a.combo, "global"); }},
      {{}, "HKUNREG h1", Cmd::hkunreg, 25, [](auto& c) { EXPECT_EQ(c.template args<HotkeyRemoveArgs>().name, "h1"); }},
      {{}, "MENUUPD save\tSave\t1", Cmd::menuupd, 26, [](auto& c) {
         // Without @ the target is empty, not main as in most other commands. Three fields were
         // sent and four come back, so a reader can index the fourth without checking the size.
         EXPECT_EQ(c.target, ""); EXPECT_EQ(c.fields, (Fields{"save", "Save", "1", ""})); }},
      {{}, "MENUUPD@main save\t\t\t0", Cmd::menuupd, 26, [](auto& c) { EXPECT_EQ(c.target, "main"); }},
      {{}, "GET 7 screens", Cmd::get, 27, [](auto& c) {
         EXPECT_EQ(c.template args<GetArgs>().id, "7"); EXPECT_EQ(c.template args<GetArgs>().request, "screens"); }},
      {{}, "NOTIFY n1\tTitle\tBody\ticon\t1\ta\\tb", Cmd::notify, 28, [](auto& c) {
         const auto& a = c.template args<NotifyArgs>();
         // The fourth field, icon in this line, goes to the subtitle.
         EXPECT_EQ(a.id, "n1"); EXPECT_EQ(a.title, "Title"); EXPECT_EQ(a.body, "Body"); EXPECT_EQ(a.subtitle, "icon");
         // The line is split at real tabs first and unescaped afterwards. The escaped tab in the
         // last field therefore does not start a new field, yet arrives as a real tab.
         EXPECT_TRUE(a.sound); EXPECT_EQ(a.actions, "a\tb"); }},
      {{}, "NOTIFY n2\tT", Cmd::notify, 28, [](auto& c) {
         EXPECT_FALSE(c.template args<NotifyArgs>().sound); EXPECT_EQ(c.template args<NotifyArgs>().actions, ""); }},
      {{}, "CHROME 0\t1", Cmd::chrome, 29, [](auto& c) {
         // Two values were sent, and the list is padded with empty fields up to seven.
         EXPECT_EQ(c.target, "main"); EXPECT_EQ(c.fields.size(), 7u); EXPECT_EQ(c.fields[1], "1"); }},
      {{}, "CHROME@w3 1", Cmd::chrome, 29, [](auto& c) { EXPECT_EQ(c.target, "w3"); }},
      {{}, "DRAGWIN", Cmd::dragwin, 30, [](auto& c) { EXPECT_EQ(c.target, "main"); }},
      {{}, "DRAGWIN@", Cmd::dragwin, 30, [](auto& c) { EXPECT_EQ(c.target, "main"); }},
      {{}, "DRAGWIN@w2", Cmd::dragwin, 30, [](auto& c) { EXPECT_EQ(c.target, "w2"); }},
      {{}, "RESIZEWIN ne", Cmd::resizewin, 31, [](auto& c) {
         EXPECT_EQ(c.template args<ResizeWinArgs>().edge, Edge::top_right); }},
      {{}, "RESIZEWIN@w1 bogus", Cmd::resizewin, 31, [](auto& c) {
         // An unknown edge name is not an error; it falls back to the bottom right corner.
         EXPECT_EQ(c.target, "w1"); EXPECT_EQ(c.template args<ResizeWinArgs>().edge, Edge::bottom_right); }},
      {{}, "CLIPWRITE a\\nb\t\t\t\t\tf1\t\tf2", Cmd::clipwrite, 32, [](auto& c) {
         // Splitting gives eight fields: the text, four empty ones, f1, an empty one and f2. The
         // first four have fixed places and are kept even when empty. From the fifth on they form
         // a list in which empty entries are dropped, which leaves six.
         EXPECT_EQ(c.fields, (Fields{"a\nb", "", "", "", "f1", "f2"})); }},
      {{}, "CLIPWATCH 250", Cmd::clipwatch, 33, [](auto& c) { EXPECT_EQ(c.template args<ClipWatchArgs>().interval, 250); }},
      {{}, "KEYSTROKE k1 ctrl+v", Cmd::keystroke, 34, [](auto& c) { EXPECT_EQ(c.template args<KeystrokeArgs>().combo, "ctrl+v"); }},
      {{}, "PERMCHK p1 camera", Cmd::perm, 35, [](auto& c) {
         EXPECT_EQ(c.template args<PermissionArgs>().id, "p1"); EXPECT_EQ(c.template args<PermissionArgs>().name, "camera"); }},
      {{}, "PERMREQ p2 mic", Cmd::perm, 35, [](auto& c) { EXPECT_EQ(c.template args<PermissionArgs>().name, "mic"); }},
      {{}, "SHELL s1 open\thttps://x", Cmd::shell, 36, [](auto& c) {
         EXPECT_EQ(c.template args<ShellArgs>().id, "s1"); EXPECT_EQ(c.template args<ShellArgs>().request, "open\thttps://x"); }},
      {{}, "POWER p1 sleep", Cmd::power, 37, [](auto& c) {
         EXPECT_EQ(c.template args<PowerArgs>().id, "p1"); EXPECT_EQ(c.template args<PowerArgs>().request, "sleep"); }},
      {{}, "SOUND", Cmd::sound, 38, [](auto& c) {
         EXPECT_EQ(c.template args<SoundArgs>().id, ""); EXPECT_EQ(c.template args<SoundArgs>().name, ""); }},
      {{}, "SOUND s1 beep", Cmd::sound, 38, [](auto& c) {
         EXPECT_EQ(c.template args<SoundArgs>().id, "s1"); EXPECT_EQ(c.template args<SoundArgs>().name, "beep"); }},
      {{}, "SECRET k get\tsvc", Cmd::secret, 39, [](auto& c) {
         EXPECT_EQ(c.template args<SecretArgs>().id, "k"); EXPECT_EQ(c.template args<SecretArgs>().request, "get\tsvc"); }},
      {{}, "COOKIES c1 get", Cmd::cookies, 40, [](auto& c) { EXPECT_EQ(c.template args<CookiesArgs>().request, "get"); }},
      {{}, "ATTENTION 3", Cmd::attention, 41, [](auto& c) { EXPECT_EQ(c.template args<AttentionArgs>().count, 3); }},
      {{}, "ATTENTION", Cmd::attention, 41, [](auto& c) { EXPECT_EQ(c.template args<AttentionArgs>().count, 0); }},
      {{}, "BADGE 5\\n", Cmd::badge, 42, [](auto& c) { EXPECT_EQ(c.template args<BadgeArgs>().text, "5\n"); }},
      {{}, "BADGE", Cmd::badge, 42, [](auto& c) { EXPECT_EQ(c.template args<BadgeArgs>().text, ""); }},
      {{}, "PROGRESS 0.5", Cmd::progress, 43, [](auto& c) { EXPECT_DOUBLE_EQ(c.template args<ProgressArgs>().value, 0.5); }},
      {{}, "PROGRESS", Cmd::progress, 43, [](auto& c) { EXPECT_DOUBLE_EQ(c.template args<ProgressArgs>().value, -1); }},
      {{}, "APPICON /a\\\\b.png", Cmd::appicon, 44, [](auto& c) {
         // The icon path is unescaped, so the doubled backslash becomes one. THUMB below keeps
         // both backslashes of its path.
         EXPECT_EQ(c.template args<AppIconArgs>().path, "/a\\b.png"); }},
      {{}, "LOGIN q9", Cmd::login, 45, [](auto& c) {
         // With an id alone the line is answered at once on the reader; with a further word, as in
         // the next case, it goes to the UI side.
         EXPECT_TRUE(c.template args<LoginArgs>().answer_now); EXPECT_EQ(c.template args<LoginArgs>().id, "q9");
         EXPECT_EQ(c.on, RunOn::reader); }},
      {{}, "LOGIN q9 enable", Cmd::login, 45, [](auto& c) {
         const auto& a = c.template args<LoginArgs>();
         EXPECT_FALSE(a.answer_now); EXPECT_EQ(a.id, "q9"); EXPECT_EQ(a.arg, "enable"); EXPECT_EQ(c.on, RunOn::ui); }},
      {{}, "VOICES v1", Cmd::voices, 46, [](auto& c) { EXPECT_EQ(c.template args<VoicesArgs>().id, "v1"); }},
      {{}, "SAYSTOP", Cmd::saystop, 47},
      {{}, "SAY s1 hello there", Cmd::say, 48, [](auto& c) {
         EXPECT_EQ(c.template args<SayArgs>().id, "s1"); EXPECT_EQ(c.template args<SayArgs>().request, "hello there"); }},
      {{}, "PDF p1 /tmp/a b.pdf", Cmd::pdf, 49, [](auto& c) {
         const auto& a = c.template args<PdfArgs>();
         EXPECT_EQ(c.target, "main"); EXPECT_EQ(a.id, "p1"); EXPECT_EQ(a.path, "/tmp/a b.pdf"); }},
      {{}, "PDF@w1 p2 /tmp/x.pdf", Cmd::pdf, 50, [](auto& c) {
         const auto& a = c.template args<PdfArgs>();
         EXPECT_EQ(c.target, "w1"); EXPECT_EQ(a.id, "p2"); EXPECT_EQ(a.path, "/tmp/x.pdf"); }},
      {{}, "CAPTURE c1", Cmd::capture, 51, [](auto& c) {
         // The display is kept as text, so its default is the string "0" and not a number.
         EXPECT_EQ(c.template args<CaptureArgs>().id, "c1"); EXPECT_EQ(c.template args<CaptureArgs>().display, "0"); }},
      {{}, "CAPTURE c1 2", Cmd::capture, 51, [](auto& c) { EXPECT_EQ(c.template args<CaptureArgs>().display, "2"); }},
      {{}, "THUMB t1 /x.png", Cmd::thumb, 52, [](auto& c) {
         const auto& a = c.template args<ThumbArgs>();
         // Without a size field the size is 0. The tab fields are consumed into the named
         // arguments, so the generic list has to end up empty.
         EXPECT_EQ(a.id, "t1"); EXPECT_EQ(a.path, "/x.png"); EXPECT_EQ(a.size, 0); EXPECT_TRUE(c.fields.empty()); }},
      {{}, "THUMB t2 /a\\\\b.png\t64", Cmd::thumb, 52, [](auto& c) {
         EXPECT_EQ(c.template args<ThumbArgs>().path, "/a\\\\b.png"); EXPECT_EQ(c.template args<ThumbArgs>().size, 64); }},
      {{}, "DRAGOUT a\\tb\t\tc", Cmd::dragout, 53, [](auto& c) { EXPECT_EQ(c.fields, (Fields{"a\tb", "c"})); }},
      {{}, "DRAGOUT@w1 x\ty", Cmd::dragout, 53, [](auto& c) { EXPECT_EQ(c.fields, (Fields{"x", "y"})); }},
      {{}, "AUTH a1 Unlock\\tnow", Cmd::auth, 54, [](auto& c) { EXPECT_EQ(c.template args<AuthArgs>().reason, "Unlock\tnow"); }},
      {{}, "AUTH a1", Cmd::auth, 54, [](auto& c) {
         EXPECT_EQ(c.template args<AuthArgs>().id, "a1"); EXPECT_EQ(c.template args<AuthArgs>().reason, ""); }},
      {{}, "OSA q7", Cmd::unsupported, 55, [](auto& c) { EXPECT_EQ(c.template args<NotBuiltInArgs>().id, "q7"); }},
      {{}, "OCR q8 img", Cmd::unsupported, 55, [](auto& c) { EXPECT_EQ(c.template args<NotBuiltInArgs>().id, "q8"); }},
      {{}, "RECORD r1 x", Cmd::unsupported, 56, [](auto& c) { EXPECT_EQ(c.template args<NotBuiltInArgs>().id, "r1"); }},
      {{}, "WINCTRL w1", Cmd::unsupported, 57},
      {{}, "PICKCOLOR c", Cmd::unsupported, 58},
      {{}, "SPOTLIGHT s x", Cmd::unsupported, 58, [](auto& c) { EXPECT_EQ(c.template args<NotBuiltInArgs>().id, "s"); }},
      {{}, "AI available q3", Cmd::ai, 59, [](auto& c) {
         // The operation comes first and the id second, the reverse of most commands, so an id
         // read from the first word would be wrong. "AI available" without an id is ignored.
         EXPECT_EQ(c.template args<AiArgs>().op, "available"); EXPECT_EQ(c.template args<AiArgs>().id, "q3");
         EXPECT_EQ(c.on, RunOn::reader); }},
      {{}, "AI summarize q4 x", Cmd::ai, 59, [](auto& c) { EXPECT_EQ(c.template args<AiArgs>().id, "q4"); }},
      {{}, "AUDIOTAP STOP", Cmd::audiotap_stop, 60, [](auto& c) { EXPECT_EQ(c.on, RunOn::reader); }},
      {{}, "AUDIOTAP a1 system\t1\t40", Cmd::audiotap, 61, [](auto& c) {
         const auto& a = c.template args<AudioTapArgs>();
         EXPECT_EQ(a.id, "a1"); EXPECT_EQ(a.scope, "system"); EXPECT_TRUE(a.flag); EXPECT_EQ(a.interval, 40);
         EXPECT_TRUE(c.fields.empty()); EXPECT_EQ(c.on, RunOn::reader); }},
      {{}, "AUDIOTAP a2", Cmd::audiotap, 61, [](auto& c) {
         // With nothing after the id the scope is empty and the interval is 80.
         EXPECT_EQ(c.template args<AudioTapArgs>().scope, ""); EXPECT_EQ(c.template args<AudioTapArgs>().interval, 80); }},
      {{}, "PRINT", Cmd::print, 62, [](auto& c) { EXPECT_EQ(c.target, "main"); }},
      {{}, "PRINT@w1", Cmd::print, 63, [](auto& c) { EXPECT_EQ(c.target, "w1"); }},
      {{}, "RELOAD", Cmd::reload, 64},
      {{}, "NAVR n1 allow", Cmd::navr, 65, [](auto& c) {
         EXPECT_EQ(c.template args<QuestionAnswerArgs>().token, "n1");
         EXPECT_EQ(c.template args<QuestionAnswerArgs>().answer, "allow"); }},
      {{}, "POPUPR p1 deny", Cmd::popupr, 66, [](auto& c) {
         EXPECT_EQ(c.template args<QuestionAnswerArgs>().token, "p1");
         EXPECT_EQ(c.template args<QuestionAnswerArgs>().answer, "deny"); }},
      {{}, "FIND f1 word", Cmd::find, 67, [](auto& c) {
         const auto& a = c.template args<FindArgs>();
         // A missing direction means forward and a missing case flag means that case is ignored,
         // so the two flags have opposite defaults. The next case sends 0 and 1 to turn both
         // round.
         EXPECT_EQ(a.id, "f1"); EXPECT_EQ(a.text, "word"); EXPECT_TRUE(a.forward); EXPECT_FALSE(a.match_case);
         EXPECT_TRUE(c.fields.empty()); }},
      {{}, "FIND f1 word\t0\t1", Cmd::find, 67, [](auto& c) {
         EXPECT_FALSE(c.template args<FindArgs>().forward); EXPECT_TRUE(c.template args<FindArgs>().match_case); }},
      {{}, "STOPFIND f1", Cmd::stopfind, 68, [](auto& c) { EXPECT_EQ(c.template args<StopFindArgs>().id, "f1"); }},
      {{}, "QUIT", Cmd::quit, 69},
  };
  return table;
}

}  // namespace

// Runs each case on a new parser, so a block opened by one case cannot change how the next one is
// read. The row number is checked besides the kind, because several rows share a kind, such as the
// four that report unsupported.
TEST(CommandTable, EveryRowRecognisedAndSplit) {
  std::set<int> seen;
  for (const Row& r : rows()) {
    CommandParser p;
    Command c = parse_after(p, r);
    SCOPED_TRACE(r.line);
    EXPECT_EQ(c.kind, r.kind);
    EXPECT_EQ(c.row, r.row);
    if (r.check) r.check(c);
    seen.insert(r.row);
  }
  // Fails for a row that no case reaches. The bound is the number of the last row and has to grow
  // with the table, or new rows would go unnoticed.
  for (int row = 1; row <= 69; ++row) EXPECT_TRUE(seen.count(row)) << "row " << row << " has no case";
}

// These lines look like commands but must give none: a required part or separator is missing,
// letters or a carriage return follow a word that has to end the line, the case is wrong, or an
// item line comes with no block open.
TEST(CommandTable, IgnoredLines) {
  for (std::string line : {
           "", "EVAL", "EVALx", "EVAL@win", "TITLE@w", "SIZE@w", "QUIT\r", "SAYSTOP\r", "MENU File",
           "ITEM a", "SEP", "SUBEND", "ROLEITEM copy", "DLG d1", "GET 7", "RET x", "RET x 0",
           "HKREG h1 onlyone", "HKREG h1", "AI available", "PDF@w1 p1", "WINOP", "WINOPEN", "DRAGWINX",
           "MENUUPD@w", "NAVR n1", "quit", "LOGINq", "TRAYENDX", "SAYSTOPX", "CHROME@w",
       }) {
    // A new parser for each line keeps every block closed, which is what makes MENU, ITEM, SEP and
    // the like ignorable here.
    CommandParser p;
    Command c;
    // PrintToString shows the carriage return as an escape, so "QUIT\r" can be told from QUIT in a
    // failure message.
    EXPECT_EQ(p.parse(line, c), Cmd::none) << testing::PrintToString(line);
  }
}

// One parser runs through the whole test, so the steps depend on their order: the tray block
// opened halfway must still be open for the ITEM line and is closed by TRAYEND.
TEST(CommandTable, OrderEffects) {
  CommandParser p;
  Command c;
  // A DRAGWIN line with anything but @ continues past rows 30-31: nothing.
  EXPECT_EQ(p.parse("DRAGWIN x", c), Cmd::none);
  // WINOPEN is tested before WINOP.
  EXPECT_EQ(p.parse("WINOPEN a", c), Cmd::winopen);
  // AUDIOTAP STOP before AUDIOTAP: STOP is never an id.
  EXPECT_EQ(p.parse("AUDIOTAP STOPX", c), Cmd::audiotap_stop);
  // "MENUBEGINX" opens nothing; a MENU line after it is still outside a block.
  EXPECT_EQ(p.parse("MENUBEGINX", c), Cmd::none);
  EXPECT_EQ(p.parse("MENU File", c), Cmd::none);
  // TRAYBEGIN is a prefix test.
  EXPECT_EQ(p.parse("TRAYBEGINX", c), Cmd::block);
  EXPECT_TRUE(p.in_tray_block());
  // Item lines outside a menu block but inside a tray block count; MENU lines do not.
  EXPECT_EQ(p.parse("MENU File", c), Cmd::none);
  EXPECT_EQ(p.parse("ITEM x", c), Cmd::block);
  EXPECT_EQ(p.parse("TRAYEND", c), Cmd::trayend);
  // Only ITEM x was collected; the MENU line refused just before left nothing behind.
  EXPECT_EQ(c.items.size(), 1u);
  EXPECT_FALSE(p.in_tray_block());
}

// Follows nesting through a whole menu block, including items with no menu, one SUBEND too many
// and a submenu that is never closed. The block must still end normally and give what was
// complete.
TEST(CommandTable, MenuBlockBuildsNestedItems) {
  CommandParser p;
  Command c;
  // SUB recent and SUB deeper are closed by the first two SUBEND lines. The third has nothing left
  // to close and is ignored, so the separator after it goes to the File menu itself.
  for (std::string line : {"MENUBEGIN", "ITEM dropped", "MENU File", "ITEM new\tNew\tctrl+n\tcd", "SUB recent\tRecent",
                           "ITEM r1", "SUB deeper", "ITEM d1", "SUBEND", "SUBEND", "SUBEND", "SEP",
                           "MENU Empty", "SUB open", "ITEM lost"})
    p.parse(line, c);
  ASSERT_EQ(p.parse("MENUEND", c), Cmd::menuend);
  // MENUBEGIN came without @, and the target is then empty rather than main.
  EXPECT_EQ(c.target, "");
  ASSERT_EQ(c.menus.size(), 2u);
  const auto& file = c.menus[0].items;
  ASSERT_EQ(file.size(), 3u);  // items before the first MENU line are dropped
  EXPECT_EQ(file[0].label, "New");
  EXPECT_EQ(file[0].key, "ctrl+n");
  // The last field of ITEM new is cd: c marks the item as checked and d as disabled.
  EXPECT_TRUE(file[0].checked);
  EXPECT_TRUE(file[0].disabled);
  EXPECT_EQ(file[1].label, "Recent");
  ASSERT_EQ(file[1].submenu.size(), 2u);
  // Recent holds r1 at index 0 and the submenu deeper at index 1, whose only item is d1.
  EXPECT_EQ(file[1].submenu[1].submenu[0].id, "d1");
  EXPECT_TRUE(file[2].separator);
  EXPECT_TRUE(c.menus[1].items.empty());  // an unclosed submenu is dropped with its items
  EXPECT_FALSE(p.in_menu_block());
}

// A caller may pass the same record for every line, so each parse has to reset what the line
// before it set. Each step first sends values that differ from the defaults, since a leftover
// default could not be noticed.
TEST(CommandTable, RecordIsReusedWithoutStaleFields) {
  CommandParser p;
  Command c;
  p.parse("NOTIFY a\tb\tc\td\t1\te", c);
  p.parse("SIZE 1 2", c);
  EXPECT_TRUE(c.fields.empty());
  // NOTIFY set this flag with its fifth field, so false shows that SIZE cleared it.
  EXPECT_FALSE(c.args<NotifyArgs>().sound);
  EXPECT_EQ(c.args<SizeArgs>().width, 1);
  // A family's arguments do not outlive their line either, nor does its thread.
  p.parse("AUDIOTAP a1 system\t1\t40", c);
  p.parse("LOGIN q9 get", c);
  EXPECT_EQ(c.args<AudioTapArgs>().id, "");
  // The AUDIOTAP line set 40; 80 is the default that must be back.
  EXPECT_EQ(c.args<AudioTapArgs>().interval, 80);
  EXPECT_EQ(c.args<LoginArgs>().arg, "get");
  // AUDIOTAP had moved the record to the reader. LOGIN with an argument has to set it back to the
  // UI.
  EXPECT_EQ(c.on, RunOn::ui);
}

TEST(CommandTable, OwnedRecordKeepsItsArguments) {
  // Parsed in place, then made to own its bytes: the family's named
  // arguments must follow the copy, not the buffer that is reused.
  CommandParser p;
  Command c;
  std::string line = "AUDIOTAP tap-7 system\t1\t40";
  // The record may point into line from here on, so line must stay unchanged until own has run.
  ASSERT_EQ(p.parse_in_place(line.data(), line.size(), c), Cmd::audiotap);
  c.own();
  // Moving the record changes its address. Arguments that pointed at bytes stored inside the old
  // object would be left dangling, so they have to be right after the move too.
  Command moved(std::move(c));
  // The length stays the same, so the string keeps its buffer and a view left pointing there would
  // read x characters instead of tap-7.
  line.assign(line.size(), 'x');
  EXPECT_EQ(moved.args<AudioTapArgs>().id, "tap-7");
  EXPECT_EQ(moved.args<AudioTapArgs>().scope, "system");
  EXPECT_EQ(moved.args<AudioTapArgs>().interval, 40);
}

// The window is named when the block opens but reported when it ends, so the name has to be held
// between lines. After own, a record must not depend on that held name any more.
TEST(CommandTable, MenuEndTargetOutlivesTheNextBlock) {
  CommandParser p;
  Command c, next;
  for (std::string line : {"MENUBEGIN@w1", "MENU File"}) p.parse(line, c);
  ASSERT_EQ(p.parse("MENUEND", c), Cmd::menuend);
  c.own();
  Command moved(std::move(c));
  // This name is far longer than w1, so storage reused for it would be overwritten or replaced,
  // and a target still pointing there would show it.
  p.parse("MENUBEGIN@another-window-with-a-long-id", next);
  EXPECT_EQ(moved.target, "w1");
}

TEST(CommandTable, WordAndFieldEndsFoundAtEveryOffset) {
  // The ends are looked for eight bytes at a time before memchr takes
  // over: every offset, on both sides of each eight-byte step and of the
  // hand-over, with neighbours that differ from the byte looked for in one
  // bit (a borrow across bytes must not flag them first) or are not ASCII.
  for (std::size_t n = 0; n <= 70; ++n) {
    // k is the place of the separator; k equal to n stands for a string that has none.
    for (std::size_t k = 0; k <= n; ++k) {
      std::string s(n, '!');
      // 0xa0 is a space with the top bit set, and the filler '!' is a space with the lowest bit
      // set. The separator is written after this loop so that the filler cannot overwrite it.
      for (std::size_t i = 1; i < n; i += 3) s[i] = '\xa0';
      if (k < n) s[k] = ' ';
      SCOPED_TRACE(testing::Message() << "length " << n << ", space at " << k);
      EXPECT_EQ(split::find_space(s), k < n ? k : std::string_view::npos);
      if (k < n) s[k] = '\t';
      std::vector<std::string_view> f;
      split_fields(s, f);
      // A tab in the last position still gives two fields, the second one empty, and an empty
      // string gives one empty field.
      ASSERT_EQ(f.size(), k < n ? 2u : 1u);
      EXPECT_EQ(f[0].size(), k < n ? k : n);
    }
  }
}
