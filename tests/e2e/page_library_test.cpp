// window.velm in the real launcher: test pages load under Xvfb, this backend
// answers their calls, and every check looks at what the page sent (its CALL
// lines) or at what it saw (values the page reports back as test.report
// calls).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e_util.h"
#include "velmor/json.h"

namespace {

using namespace std::chrono_literals;
using velmor::peer::Backend;
using velmor::peer::Json;
using velmor::peer::json_string;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The page paths below are built from this string during start-up. Namespace-scope objects of one
// file are initialised in the order they are defined, so it has to stay above them.
const std::string kSourceDir = VELMOR_SOURCE_DIR;
const std::string kBlankPage = kSourceDir + "/tests/e2e/pages/velm/blank.html";
const std::string kDragPage = kSourceDir + "/tests/page/drag.html";

// Throws instead of answering null, so helpers that return a plain Json need no error path.
// GoogleTest turns the exception into a failure of the running test and shows the offending text.
Json parse(std::string_view text) {
  auto v = Json::parse(text);
  if (!v) throw std::runtime_error("not JSON: " + std::string(text));
  return *v;
}

// The call table shared with the node runner.
Json read_fixture() {
  // A file that cannot be opened leaves the buffer empty, so the mistake shows up in parse() and
  // not at this line.
  std::ifstream in(kSourceDir + "/tests/page/calls.json");
  std::stringstream s;
  s << in.rdbuf();
  return parse(s.str());
}

// Equal values with object members in the same order: what two equal
// JSON.stringify texts amount to.
bool same(const Json& a, const Json& b) {
  // The type of `a` picks the branch, and `b` must have that same type before its value is read.
  // What is left after the array branch is treated as an object.
  if (a.is_null()) return b.is_null();
  if (a.is_bool()) return b.is_bool() && a.as_bool() == b.as_bool();
  if (a.is_number()) return b.is_number() && a.as_number() == b.as_number();
  if (a.is_string()) return b.is_string() && a.as_string() == b.as_string();
  if (a.is_array()) {
    if (!b.is_array() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (!b.is_object() || a.size() != b.size()) return false;
  const auto& x = a.as_object();
  const auto& y = b.as_object();
  // Members are compared by position, so {"url":1,"id":2} and {"id":2,"url":1} differ although
  // they hold the same data. The size check above keeps y[i] in range.
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i].first != y[i].first || !same(x[i].second, y[i].second)) return false;
  return true;
}

// A script as an EVAL line carries it: the launcher turns \\ and \n back.
std::string wire_escaped(std::string_view script) {
  // One pass over the input, so the backslash written for a newline is not escaped a second time.
  // A real newline becomes the two characters \n, while a backslash followed by n in the script
  // becomes \\n and comes back as it was. A raw newline would end the EVAL line early and cut the
  // script in two.
  std::string out;
  out.reserve(script.size() + 16);
  for (char c : script) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// A main-window call id: 32 lower-case hexadecimal digits.
bool is_call_id(std::string_view id) {
  // The length is checked first, then the digits, so an empty id or one with upper-case A to F is
  // refused.
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Keeps order and duplicates. The capability test depends on both when it checks that names are
// unique and that list() is sorted.
std::vector<std::string> strings(const Json& list) {
  std::vector<std::string> out;
  for (const Json& v : list.as_array()) out.push_back(v.as_string());
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// One CALL line taken apart. The payload is kept as text next to its parsed form because many
// checks compare the exact text, including member order and absent members, while others only need
// single values out of the body.
struct Call {
  std::string id;
  std::string payload;  // the text the page handed to __invoke
  std::string origin;
  Json body;            // the payload parsed: {method, params}
  std::string method() const { return body["method"].as_string(); }
  // Refers into this Call's own body, so the result must not be kept longer than the Call. Copy
  // the value out when the Call is a temporary.
  const Json& params() const { return body["params"]; }
};

// Installed in each test page once it has loaded. Records uncaught errors,
// what was handed to reportError and unhandled rejections, and gives the
// checks a way to read the page: report(tag, value) sends a test.report
// call; watch(tag, promise) reports how the promise settled, errors as
// {name, message, code}. A file page has an opaque origin, so its error
// events only ever say "Script error.": they are counted, and the messages
// come from reportError.
constexpr const char* kPageHelpers = R"js((() => {
  if (window.__t) return;
  const describe = (e) => (e instanceof Error ? { name: e.name, message: e.message, code: e.code } : e);
  const t = (window.__t = { errors: 0, reported: [], rejections: [], vars: {} });
  window.addEventListener('error', () => { t.errors += 1; });
  window.addEventListener('unhandledrejection', (e) => t.rejections.push(describe(e.reason)));
  const reportError = window.reportError;
  window.reportError = (e) => { t.reported.push(describe(e)); reportError.call(window, e); };
  t.report = (tag, value) => window.__invoke(JSON.stringify({ method: 'test.report', params: { tag, value } }));
  t.settle = (p) => Promise.resolve(p).then((value) => ({ ok: true, value }), (e) => ({ ok: false, error: describe(e) }));
  t.watch = (tag, p) => t.settle(p).then((r) => t.report(tag, r));
  const loaded = () => t.report('loaded', document.title);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', loaded, { once: true });
  else loaded();
})();)js";

// Verdict for one call (is_event false) or event name; nullopt leaves the
// name out of the table.
using VerdictFn = std::function<std::optional<Json>(const std::string& name, bool is_event)>;

// One launcher showing one test page, and this backend's side of its calls.
class Session {
 public:
  // When the constructor returns, both start-up calls are in `startup` and still unanswered, and
  // the helpers are installed as window.__t. The test then decides how to answer them:
  // allow_everything() for the usual case, or its own ret() calls to study what the page does
  // before verdicts arrive.
  explicit Session(const std::string& page) : backend_(e2e::launch(page)) {
    // The library's own calls at document start, before the page is ready.
    while (startup.size() < 2) startup.push_back(take(30s));
    eval(kPageHelpers);
    // The helpers send this at once or on DOMContentLoaded, whichever applies, so scripts sent
    // afterwards find a complete document. The title it carries is not used.
    report("loaded", 20s);
  }

  // Only sends the script; nothing comes back from it. A result has to travel as a report, and a
  // script that throws shows up in trouble() or as a report that does not come.
  void eval(std::string_view script) {
    if (!backend_.send("EVAL " + wire_escaped(script))) fail("cannot send EVAL");
  }

  // Status 0 settles the page's promise with the result, and the tests use 1 and 5 to reject it.
  // The result goes out as raw text so that a test can send broken JSON or nothing at all; the
  // overload below is for well-formed values with status 0.
  void ret(const Call& c, int status, std::string_view result) {
    if (!backend_.send("RET " + c.id + " " + std::to_string(status) + " " + std::string(result)))
      fail("cannot send RET");
  }
  void ret(const Call& c, const Json& value) { ret(c, 0, value.dump()); }

  // The answer to a client.capabilities call.
  static Json verdicts(const Call& request, const VerdictFn& verdict) {
    // Walks the names the request itself listed, so the answer follows whatever the library asks
    // for. With calls ["log"], no events and a verdict of true it gives
    // {"calls":{"log":true},"events":{}}; a name whose verdict is nullopt does not appear.
    Json calls = Json::object();
    Json events = Json::object();
    for (const std::string& n : strings(request.params()["calls"]))
      if (auto v = verdict(n, false)) calls.set(n, *v);
    for (const std::string& n : strings(request.params()["events"]))
      if (auto v = verdict(n, true)) events.set(n, *v);
    Json answer = Json::object();
    answer.set("calls", calls);
    answer.set("events", events);
    return answer;
  }

  // Answers the start-up calls: every verdict true, hello with null.
  void allow_everything() {
    // Relies on the order of arrival, client.capabilities first and client.hello second, which the
    // start-up test checks.
    ret(startup[0], verdicts(startup[0], [](const std::string&, bool) { return Json(true); }));
    ret(startup[1], Json());
  }

  // The next page call (test.report calls are kept apart).
  Call take(milliseconds timeout = 10s) {
    // The deadline is fixed once, before the loop. A pump() may read a report or an unrelated line
    // and leave the queue empty, and restarting the time-out on such lines could make the wait
    // endless.
    const auto deadline = Clock::now() + timeout;
    while (calls_.empty()) pump(deadline, "a page call");
    Call c = std::move(calls_.front());
    calls_.pop_front();
    return c;
  }

  // The value of the next report with this tag.
  Json report(const std::string& tag, milliseconds timeout = 10s) {
    // Looks through the reports already held before reading more, since the wanted one may have
    // arrived while another was awaited. Reports with other tags stay where they are, and of
    // several with the same tag the oldest is handed over first.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      auto it = std::find_if(reports_.begin(), reports_.end(), [&](const auto& r) { return r.first == tag; });
      if (it != reports_.end()) {
        // The value is moved out before the erase, which destroys the element it lives in.
        Json v = std::move(it->second);
        reports_.erase(it);
        return v;
      }
      pump(deadline, "the report '" + tag + "'");
    }
  }

  // Looks only at lines already read and does not touch the socket, so false means "not so far".
  // It says something when it follows a wait for a report that the page sends later than the one
  // in question.
  bool has_report(const std::string& tag) const {
    return std::any_of(reports_.begin(), reports_.end(), [&](const auto& r) { return r.first == tag; });
  }

  // Lets the page run everything it has queued (a zero-delay timer goes
  // last) and hands over the calls it sent meanwhile, unanswered.
  std::vector<Call> take_until_idle() {
    // Lines arrive in the order the page sent them, so once this mark is back, the calls sent
    // before it are in the queue. The result also includes calls that were queued before this
    // function was entered. Work that waits for an answer or for a longer timer is not covered.
    const int mark = ++marks_;
    eval("setTimeout(() => window.__t.report('idle', " + std::to_string(mark) + "), 0)");
    // A different number means that the report belongs to another round, and then the calls
    // collected so far could not be trusted to be complete.
    if (report("idle").as_number() != mark) fail("idle marks out of order");
    std::vector<Call> out(std::make_move_iterator(calls_.begin()), std::make_move_iterator(calls_.end()));
    // The moved-from elements are still in the queue; without the clear a later take() would hand
    // out emptied calls.
    calls_.clear();
    return out;
  }

  // Uncaught errors, reported errors and unhandled rejections so far.
  // Rejection events come a task after the rejection, hence the short wait.
  Json trouble() {
    // The collected calls are dropped here, so a test has to take the ones it cares about before
    // asking for trouble.
    take_until_idle();
    // The members are written in the order errors, reported, rejections because the tests compare
    // the dumped text with kClean and similar strings.
    eval("setTimeout(() => window.__t.report('trouble', { errors: window.__t.errors, reported: window.__t.reported, rejections: window.__t.rejections }), 50)");
    return report("trouble");
  }

  Backend& backend() { return backend_; }

  // client.capabilities and client.hello, as the page sent them at load.
  std::vector<Call> startup;

 private:
  // Throws because the callers return values and could not go on after a failed expectation;
  // unwinding also destroys the Session. Only the last 4000 bytes of the launcher's error output
  // are shown, so 5000 bytes appear as "..." and the final 4000.
  [[noreturn]] void fail(const std::string& what) {
    std::string err = backend_.stderr_text();
    if (err.size() > 4000) err = "..." + err.substr(err.size() - 4000);
    throw std::runtime_error(what + "\nlauncher standard error:\n" + err);
  }

  // Reads at most one event line and sorts it: reports are answered and stored, other calls are
  // queued, and lines that are not calls are dropped. It may therefore return without the thing
  // awaited, which is why take() and report() call it in a loop.
  void pump(Clock::time_point deadline, const std::string& what) {
    // The cast cuts off fractions, so with 0.9 ms left this is 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= 0ms) fail("timed out waiting for " + what);
    std::optional<std::string> line = backend_.next_event(left);
    // No line can mean that the time ran out or that the launcher has gone; the message tells the
    // two apart, since a crash needs a different search than a slow page.
    if (!line) fail(backend_.at_eof() ? "the launcher closed the socket while waiting for " + what
                                      : "timed out waiting for " + what);
    if (!line->starts_with("CALL ")) return;
    // The line is "CALL <id> <params>". The search starts behind the first space, so a 32-digit id
    // puts `sp` at 37 and the id is the 32 characters from 5 on.
    const std::size_t sp = line->find(' ', 5);
    if (sp == std::string::npos) fail("malformed CALL line: " + *line);
    Call c;
    c.id = line->substr(5, sp - 5);
    // The JSON is decoded twice: the params are an array holding the payload as a string, then the
    // origin, and that string is itself the JSON text {method, params}.
    const Json params = parse(std::string_view(*line).substr(sp + 1));
    c.payload = params[0].as_string();
    c.origin = params[1].as_string();
    c.body = parse(c.payload);
    // Reports are answered right here so that the page's promise settles and tests need not handle
    // them. Keeping them out of calls_ lets a check such as "nothing was sent" hold while the test
    // still reads values from the page.
    if (c.method() == "test.report") {
      ret(c, Json());
      reports_.emplace_back(c.params()["tag"].as_string(), c.params()["value"]);
      return;
    }
    calls_.push_back(std::move(c));
  }

  Backend backend_;
  // Page calls in order of arrival, not yet given to the test. The Session does not answer them;
  // whoever takes one decides whether to.
  std::deque<Call> calls_;
  // Tag and value of the reports not yet asked for, oldest first.
  std::deque<std::pair<std::string, Json>> reports_;
  int marks_ = 0;
};

// Compared as text with trouble().dump(), so the member order has to match the object built there.
constexpr const char* kClean = R"({"errors":0,"reported":[],"rejections":[]})";

// ---------------------------------------------------------------------------

TEST(PageLibrary, EveryFunctionSendsItsCallAndEveryEventReachesItsHandler) {
  // Each call row holds an expression and the body it must send; each event row holds a
  // subscription, an event with its data, and the arguments the handler should get.
  const Json fixture = read_fixture();
  Session s(kBlankPage);
  s.allow_everything();

  // Rows run one after another in the same page; a row that sent a second
  // call shows up as the next row's mismatch.
  for (const Json& row : fixture["calls"].as_array()) {
    // The snippet sends test.threw when the expression throws at once, so take() gets a wrong body
    // to show and does not have to time out; a later rejection is swallowed. The calls are left
    // unanswered on purpose of the comparison: a function that goes on after its answer stops at
    // its first call.
    const std::string code = row["js"].as_string();
    s.eval("try { Promise.resolve(" + code + ").catch(() => {}); } catch (e) {"
           " window.__invoke(JSON.stringify({ method: 'test.threw', params: String(e) })); }");
    const Call c = s.take();
    EXPECT_TRUE(same(c.body, row["sends"])) << code << "\n  sent " << c.payload << "\n  want "
                                            << row["sends"].dump();
  }
  // Inside the loop an extra call is noticed by the next row's comparison. The last row has no
  // successor, so it needs this check.
  EXPECT_TRUE(s.take_until_idle().empty()) << "the last row sent more than one call";

  // Each subscription hears one pushed event, and no longer after its
  // unsubscribe function ran.
  int n = 0;
  for (const Json& row : fixture["events"].as_array()) {
    const std::string code = row["js"].as_string();
    // Each row gets its own slot, 0, 1, 2 and so on, because the later scripts reach the recorder
    // by this name; the constants inside the block below are gone when that script ends.
    const std::string sub = "window.__t.vars[" + std::to_string(n++) + "]";
    const std::string push =
        "window.__emit({event:" + json_string(row["event"].as_string()) + ",data:" + row["data"].dump() + "})";
    s.eval("{ const v = " + sub + " = { seen: [] }; const fn = (...args) => v.seen.push(args); v.off = " + code +
           "; }");
    s.eval(push);
    s.eval(sub + ".off()");
    // Pushed again after the unsubscribe. A handler still attached would record a second entry and
    // break the comparison with the single one wanted.
    s.eval(push);
    s.eval("window.__t.report('seen', " + sub + ".seen)");
    // The recorder stores one argument array per delivery, so args [5] must appear as [[5]]: one
    // delivery with one argument.
    Json want = Json::array();
    want.push(row["args"]);
    const Json seen = s.report("seen");
    EXPECT_TRUE(same(seen, want)) << code << "\n  seen " << seen.dump() << "\n  want " << want.dump();

    // Subscribing sends nothing, except that the clipboard subscription
    // starts the watch.
    const std::vector<Call> sent = s.take_until_idle();
    if (code.starts_with("velm.clipboard.onChange")) {
      // An ASSERT, because the next line reads sent[0].
      ASSERT_EQ(sent.size(), 1u) << code;
      EXPECT_EQ(sent[0].payload, R"({"method":"clip.watch","params":{}})");
    } else {
      // The message is built only when the expectation fails, which means that sent has an
      // element; with an empty list sent[0] is not evaluated.
      EXPECT_TRUE(sent.empty()) << code << " sent " << sent[0].payload;
    }
  }
  EXPECT_EQ(s.trouble().dump(), kClean);
}

// The start-up calls are deliberately held back here. The test looks at the page while verdicts
// are pending, answers late with a mixture of yes, no and nothing, and then sends refreshes on top
// of that state, so its steps depend on their order.
TEST(PageLibrary, StartsUpAndAnswersCapabilityQueriesBeforeAndAfterVerdicts) {
  Session s(kBlankPage);
  ASSERT_EQ(s.startup.size(), 2u);
  const Call caps = s.startup[0];
  const Call hello = s.startup[1];
  EXPECT_EQ(caps.method(), "client.capabilities");
  EXPECT_EQ(hello.payload, R"({"method":"client.hello"})");
  for (const Call& c : s.startup) {
    EXPECT_EQ(c.origin, "file://");
    EXPECT_TRUE(is_call_id(c.id)) << c.id;
  }
  EXPECT_NE(caps.id, hello.id);
  EXPECT_TRUE(s.take_until_idle().empty()) << "the main window has no resize grips to set up";

  // The request names each call and event once, also those a function
  // reaches through another one.
  const std::vector<std::string> calls = strings(caps.params()["calls"]);
  const std::vector<std::string> events = strings(caps.params()["events"]);
  // A set drops duplicates, so equal sizes mean that no name was listed twice.
  EXPECT_EQ(std::set<std::string>(calls.begin(), calls.end()).size(), calls.size());
  EXPECT_EQ(std::set<std::string>(events.begin(), events.end()).size(), events.size());
  for (const char* name : {"fetch", "media.proxy", "clip.watch", "system.requirements", "dialog.confirm", "clip.write",
                           "sampler.stop", "tray.set", "tray.position", "win.startDrag"})
    EXPECT_TRUE(contains(calls, name)) << name;
  for (const char* name : {"clipboard-change", "trayclick", "tray", "menu", "audio-tap"})
    EXPECT_TRUE(contains(events, name)) << name;
  EXPECT_FALSE(contains(calls, "client.capabilities") || contains(calls, "client.hello"));
  EXPECT_FALSE(contains(events, "capabilities-change"));

  // A refused hello is the library's own affair.
  s.ret(hello, 1, R"({"ok":false,"error":"not now"})");

  // Before any verdict: pending, and ready still settles after its wait.
  s.eval(R"js({
    const caps = velm.capabilities;
    caps.onChange((c) => __t.report('change', c));
    caps.ready.then((v) => __t.report('ready', { empty: v === undefined, log: caps.get('log') }));
    __t.report('before', [caps.get('tray.set'), caps.can('tray.set'), caps.can('tray.*'), caps.get('tray.*'),
      caps.list(), caps.get('no.such')]);
  })js");
  // A known path answers "pending" while an unknown one is refused as "unknown" without waiting
  // for verdicts. can() is false for anything pending, wildcards included.
  EXPECT_EQ(s.report("before").dump(),
            R"([{"ok":false,"why":"pending"},false,false,{"ok":false,"why":"pending"},[],{"ok":false,"why":"unknown"}])");
  // `ready` settles although no verdict has come, hence the longer time-out; "empty" says that it
  // settled with undefined, and the path queried inside it is still pending.
  EXPECT_EQ(s.report("ready", 15s).dump(), R"({"empty":true,"log":{"ok":false,"why":"pending"}})");
  EXPECT_FALSE(s.has_report("change"));

  // A late answer still counts. Some verdicts refuse, some entries are
  // missing altogether (refused by the gate).
  const std::map<std::string, std::string> refused_calls = {
      {"tray.remove", R"({"why":"gate","needs":"tray"})"},
      {"clip.watch", R"({"why":"session","feature":"clipboard"})"},
      {"dialog.confirm", R"({"why":"gate","needs":"dialogs"})"},
      {"clip.write", R"({"why":"gate","needs":"clipboard"})"},
  };
  const std::map<std::string, std::string> refused_events = {
      {"trayclick", R"({"why":"platform","feature":"status-notifier"})"},
  };
  // Call and event names can be the same word, so events carry the prefix "event:" here.
  // "event:tray" leaves out the event and would not touch a call named tray.
  const std::set<std::string> missing = {"tray.position", "event:tray"};
  auto mixed = [&](const std::string& name, bool is_event) -> std::optional<Json> {
    if (missing.count(is_event ? "event:" + name : name)) return std::nullopt;
    const auto& refused = is_event ? refused_events : refused_calls;
    // Checked after the missing names: a refusal is sent as its object, and everything else is
    // granted with plain true.
    if (auto it = refused.find(name); it != refused.end()) return parse(it->second);
    return Json(true);
  };
  // Uses the id of the first request, long after `ready` has settled, to show that the page still
  // accepts the answer.
  s.ret(caps, Session::verdicts(caps, mixed));

  const Json change = s.report("change");
  EXPECT_TRUE(change["removed"].is_array() && change["removed"].size() == 0) << change.dump();

  // Traces from verdict to path: a single "needs" text becomes a list, and a missing entry becomes
  // a gate refusal with an empty one. clipboard.onChange falls with the clip.watch call it depends
  // on, and promptMissing collects the needs of dialog.confirm and clip.write. "tray.*" is granted
  // because tray.set alone works, and fileURL needs no verdict.
  const std::vector<std::pair<std::string, std::string>> gets = {
      {"tray.set", R"({"ok":true})"},
      {"velm.tray.set", R"({"ok":true})"},
      {"tray.remove", R"({"ok":false,"why":"gate","needs":["tray"]})"},
      {"tray.position", R"({"ok":false,"why":"gate","needs":[]})"},
      {"tray.on", R"({"ok":false,"why":"gate","needs":[]})"},
      {"tray.onClick", R"({"ok":false,"why":"platform","feature":"status-notifier"})"},
      {"tray.*", R"({"ok":true})"},
      {"clipboard.read", R"({"ok":true})"},
      {"clipboard.onChange", R"({"ok":false,"why":"session","feature":"clipboard"})"},
      {"system.promptMissing", R"({"ok":false,"why":"gate","needs":["dialogs","clipboard"]})"},
      {"system.isMacOS", R"({"ok":true})"},
      {"fileURL", R"({"ok":true})"},
      {"no.such", R"({"ok":false,"why":"unknown"})"},
  };
  const std::vector<std::pair<std::string, bool>> cans = {
      {"tray.*", true}, {"tray.remove", false}, {"velm.tray.set", true}, {"clipboard.onChange", false},
      {"macos.*", true}, {"no.such.*", false},   {"fileURL", true},
  };
  Json get_paths = Json::array();
  Json can_paths = Json::array();
  for (const auto& g : gets) get_paths.push(g.first);
  for (const auto& c : cans) can_paths.push(c.first);
  s.eval("{ const caps = velm.capabilities; __t.report('after', { get: " + get_paths.dump() +
         ".map((p) => caps.get(p)), can: " + can_paths.dump() + ".map((p) => caps.can(p)), list: caps.list() }); }");
  const Json after = s.report("after");
  for (std::size_t i = 0; i < gets.size(); ++i)
    EXPECT_EQ(after["get"][i].dump(), gets[i].second) << "get " << gets[i].first;
  // The fallback handed to as_bool is the opposite of what is expected, so a value that is missing
  // or not a boolean fails the check instead of passing by chance.
  for (std::size_t i = 0; i < cans.size(); ++i)
    EXPECT_EQ(after["can"][i].as_bool(!cans[i].second), cans[i].second) << "can " << cans[i].first;

  // The first answer announces every working path; list() is that, sorted.
  const std::vector<std::string> list = strings(after["list"]);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // Before this answer no path worked, so the difference announced is the whole list.
  EXPECT_TRUE(same(change["added"], after["list"])) << change.dump();
  for (const char* p : {"tray.set", "fileURL", "system.isMacOS", "api.on", "clipboard.read"})
    EXPECT_TRUE(contains(list, p)) << p;
  for (const char* p : {"tray.remove", "tray.onClick", "system.promptMissing", "win.id"})
    EXPECT_FALSE(contains(list, p)) << p;
  EXPECT_FALSE(std::any_of(list.begin(), list.end(), [](const std::string& p) { return p.starts_with("capabilities."); }));

  // Refreshes: each settles without error; only an answer that is taken
  // replaces the verdicts and announces the difference.
  struct Refresh {
    // One refresh and what it should cause. An empty `change` means that no change may be
    // announced.
    const char* what;
    int status;
    std::string answer;
    std::optional<std::string> change;
  };
  // Differs from `mixed` in one verdict only, so the announced difference must be exactly
  // tray.set.
  auto no_tray_set = [&](const std::string& name, bool is_event) -> std::optional<Json> {
    if (!is_event && name == "tray.set") return parse(R"({"why":"gate","needs":"tray"})");
    return mixed(name, is_event);
  };
  const std::vector<Refresh> refreshes = {
      {"tray.set refused", 0, Session::verdicts(caps, no_tray_set).dump(), R"({"added":[],"removed":["tray.set"]})"},
      {"an answer that is not JSON", 0, R"({"calls":)", std::nullopt},
      {"an error answer", 1, R"("down")", std::nullopt},
  };
  // The rows build on each other: the first replaces the verdicts, and the two bad answers after
  // it must leave that state alone, which the "kept" report then checks.
  for (const Refresh& r : refreshes) {
    s.eval("velm.capabilities.refresh().then((v) => __t.report('refreshed', v === undefined))");
    const Call again = s.take();
    EXPECT_EQ(again.payload, caps.payload) << r.what;
    s.ret(again, r.status, r.answer);
    EXPECT_TRUE(s.report("refreshed").as_bool()) << r.what;
    if (r.change) {
      EXPECT_EQ(s.report("change").dump(), *r.change) << r.what;
    }
    // For the first row the one change has already been taken out above, so this catches a second
    // announcement; for the others it catches any at all.
    EXPECT_FALSE(s.has_report("change")) << r.what;
  }
  s.eval(R"js({
    const caps = velm.capabilities;
    __t.report('kept', [caps.get('tray.*'), caps.can('tray.*'), caps.can('clipboard.read')]);
  })js");
  // tray.set was the last working path under tray, so the wildcard is refused now, while
  // clipboard.read keeps its verdict from the earlier answer.
  EXPECT_EQ(s.report("kept").dump(), R"([{"ok":false,"why":"gate","needs":["tray"]},false,true])");

  // An answer without tables refuses every call and event; paths without
  // either still work.
  s.eval("velm.capabilities.refresh().then(() => __t.report('refreshed', velm.capabilities.get('log')))");
  // The answer is null, so it holds no tables at all. Paths resting on a call or event are lost,
  // and fileURL, which uses neither, must not be among the removed.
  s.ret(s.take(), Json());
  EXPECT_EQ(s.report("refreshed").dump(), R"({"ok":false,"why":"gate","needs":[]})");
  const Json emptied = s.report("change");
  EXPECT_EQ(emptied["added"].dump(), "[]");
  const std::vector<std::string> removed = strings(emptied["removed"]);
  EXPECT_TRUE(contains(removed, "log") && contains(removed, "clipboard.read") && !contains(removed, "fileURL"))
      << emptied.dump();

  EXPECT_EQ(s.trouble().dump(), kClean);
}

// First pushes events through handlers that change the subscriptions while they run, then answers
// a row of calls with values, errors and broken texts. The page is the same throughout, so the one
// error provoked in the first half is still counted at the end.
TEST(PageLibrary, DeliversPushedEventsAndSettlesEveryKindOfAnswer) {
  Session s(kBlankPage);
  s.allow_everything();

  s.eval(R"js({
    const seen = (__t.vars.seen = []);
    const f = (__t.vars.f = (d) => seen.push('f' + d));
    velm.api.on('ping', f);
    velm.api.on('ping', f);
    let offB;
    const offA = velm.api.on('tick', (d) => { seen.push('a' + d); offA(); });
    velm.api.on('tick', (d) => {
      seen.push('b' + d);
      offB();
      velm.api.on('tick', (e) => seen.push('late' + e));
    });
    offB = velm.api.on('tick', (d) => seen.push('c' + d));
    velm.api.on('boom', () => { throw new Error('handler failed'); });
    velm.api.on('boom', (d) => seen.push('after' + d));
  })js");
  // Each push is its own EVAL, as a backend sends them.
  for (const char* script : {
           "window.__emit({event:'ping',data:1})",
           "velm.api.off('ping', __t.vars.f)",
           "window.__emit({event:'ping',data:2})",
           "velm.api.off('ping', __t.vars.f); velm.api.off('ping', __t.vars.f)",
           "window.__emit({event:'ping',data:3})",
           "window.__emit({event:'tick',data:1})",
           "window.__emit({event:'tick',data:2})",
           "window.__emit({event:'nobody',data:1})",
           "window.__emit(null)",
           "window.__emit({event:'boom',data:3})",
       })
    s.eval(script);
  s.eval("__t.report('seen', __t.vars.seen)");
  // f is subscribed twice and hears 1 twice; one off() removes one subscription, leaving f2, and
  // two more leave none for 3. During tick 1, a removes itself and b removes c and adds a handler,
  // yet c1 still appears and late1 does not: changes made during a delivery count from the next
  // one. On tick 2 only b and the one added handler are left. after3 shows that a throwing handler
  // does not stop the next.
  EXPECT_EQ(s.report("seen").dump(), R"(["f1","f1","f2","a1","b1","c1","b2","late2","after3"])");
  // The error carries no code: it is undefined, and JSON.stringify leaves such members out.
  EXPECT_EQ(s.trouble().dump(), R"({"errors":1,"reported":[{"name":"Error","message":"handler failed"}],"rejections":[]})")
      << "a throwing handler shows as an uncaught error, and nothing else does";

  // Answers as the page sees them, from values, errors and broken texts.
  struct Answer {
    // The expression to run, the exact payload it must send, the status and raw text of the
    // answer, and the settled promise as __t.watch reports it.
    const char* js;
    const char* sends;
    int status;
    const char* result;
    const char* settles;
  };
  // An answer with status 0 can still reject: text that is not JSON, a sampler answer without a
  // voice id, or ok:false from audioTap. An empty text and a missing arch both settle with
  // undefined, so "value" vanishes from the report and only {"ok":true} is left. Plain objects and
  // strings reject unchanged, while Error objects are reduced to name, message and code.
  const Answer answers[] = {
      {"velm.store.get('theme')", R"({"method":"store.get","params":{"key":"theme"}})", 0, R"({"dark":true})",
       R"({"ok":true,"value":{"dark":true}})"},
      {"velm.api.call('custom.thing', { a: 1, skip: undefined })", R"({"method":"custom.thing","params":{"a":1}})", 0,
       R"("fine")", R"({"ok":true,"value":"fine"})"},
      {"velm.app.info()", R"({"method":"app.info"})", 0, R"({"version":)",
       R"({"ok":false,"error":{"name":"Error","message":"Failed to parse binding result as JSON"}})"},
      {"velm.dialog.confirm('Sure?')", R"({"method":"dialog.confirm","params":{"message":"Sure?"}})", 1,
       R"({"ok":false,"error":"denied"})", R"({"ok":false,"error":{"ok":false,"error":"denied"}})"},
      {"velm.clipboard.read()", R"({"method":"clip.read"})", 5, R"("gone")", R"({"ok":false,"error":"gone"})"},
      {"velm.quit()", R"({"method":"quit"})", 0, "", R"({"ok":true})"},
      {"velm.system.architecture()", R"({"method":"system.info"})", 0, R"({"os":"linux","arch":"x86_64"})",
       R"({"ok":true,"value":"x86_64"})"},
      {"velm.system.architecture()", R"({"method":"system.info"})", 0, "null", R"({"ok":true})"},
      {"velm.audio.sampler.play('kick')", R"({"method":"sampler.play","params":{"name":"kick"}})", 0, "{}",
       R"({"ok":false,"error":{"name":"Error","message":"sampler.play: the answer has no voice id"}})"},
      {"velm.audioTap.start()", R"({"method":"audioTap.start","params":{}})", 0, R"({"ok":false,"code":"denied"})",
       R"({"ok":false,"error":{"name":"Error","message":"audioTap: denied","code":"denied"}})"},
      {"velm.audioTap.start({ scope: 'system' })", R"({"method":"audioTap.start","params":{"scope":"system"}})", 0,
       R"({"ok":false,"code":"unsupported","message":"No tap here"})",
       R"({"ok":false,"error":{"name":"Error","message":"No tap here","code":"unsupported"}})"},
      {"velm.audioTap.start()", R"({"method":"audioTap.start","params":{}})", 0, R"({"ok":true})",
       R"({"ok":true,"value":true})"},
      {"velm.app.mouseTracking.start()", R"({"method":"app.mouseTracking.start"})", 0, "null",
       R"({"ok":false,"error":{"name":"Error","message":"mouseTracking: failed","code":"failed"}})"},
      {"velm.app.mouseTracking.start()", R"({"method":"app.mouseTracking.start"})", 0, R"({"ok":true})",
       R"({"ok":true,"value":{"ok":true}})"},
  };
  for (const Answer& a : answers) {
    s.eval(std::string("__t.watch('answer', ") + a.js + ")");
    const Call c = s.take();
    EXPECT_EQ(c.payload, a.sends) << a.js;
    s.ret(c, a.status, a.result);
    EXPECT_EQ(s.report("answer").dump(), a.settles) << a.js << " answered " << a.status << " " << a.result;
  }
  EXPECT_TRUE(s.take_until_idle().empty());
  EXPECT_EQ(s.trouble().dump(), R"({"errors":1,"reported":[{"name":"Error","message":"handler failed"}],"rejections":[]})");
}

// Covers the request as sent, buffered answers, empty ones, streaming and cancelling. The order of
// the fetches matters, because the page numbers them one after another.
TEST(PageLibrary, FetchSendsTheRequestAndBuildsResponsesFromTheAnswers) {
  Session s(kBlankPage);
  s.allow_everything();

  // What the request sends, with the engine's own URL, Headers, Blob and
  // friends. Ids count per page.
  struct Request {
    // The params are a std::string, unlike the expression, because one of them is assembled around
    // the large body at run time.
    const char* js;
    std::string params;
  };
  // A mebibyte is more than the engine takes as the arguments of one call.
  const std::string mebibyte_of_a = [] {
    // 349525 groups of three bytes make 1048575, and the closing "QQ==" adds one more, giving
    // 1048576, the same as 1 << 20 in the request that uses it.
    std::string b64;
    for (int i = 0; i < 349525; ++i) b64 += "QUFB";  // 1048575 'A's
    return b64 + "QQ==";
  }();
  // The ids f1 to f7 follow the rows, so a row put in between renumbers those after it. Options
  // such as credentials and cache are not sent, and neither is a method that was not given.
  // Headers objects come out lower-cased and sorted, while in the list of pairs the second X-A
  // overwrites the first but keeps its place. The DataView covers bytes 1 and 2 of its buffer, 104
  // and 105, which is "hi" or aGk=.
  const Request requests[] = {
      {"velm.fetch('https://example.org/a')", R"({"url":"https://example.org/a","id":"f1","stream":false})"},
      {"velm.fetch(new URL('https://example.org/b'), { signal: new AbortController().signal, credentials: 'include',"
       " cache: 'no-store', mode: 'cors' })",
       R"({"url":"https://example.org/b","id":"f2","stream":false})"},
      {"velm.fetch('https://x/', { method: 'POST', headers: new Headers({ 'X-A': '1', Accept: 'text/plain' }),"
       " body: new URLSearchParams({ q: 'a b', n: '1' }) })",
       R"({"url":"https://x/","id":"f3","stream":false,"method":"POST","headers":{"accept":"text/plain","x-a":"1"},)"
       R"("bodyText":"q=a+b&n=1"})"},
      {"velm.fetch('https://x/', { method: 'PUT', headers: [['X-A', '1'], ['X-B', '2'], ['X-A', '3']],"
       " body: new Blob(['hi']), redirect: 'manual', stream: 1 })",
       R"({"url":"https://x/","id":"f4","stream":true,"method":"PUT","headers":{"X-A":"3","X-B":"2"},)"
       R"("redirect":"manual","bodyB64":"aGk="})"},
      {"velm.fetch('https://x/', { body: new DataView(new Uint8Array([0, 104, 105, 0]).buffer, 1, 2) })",
       R"({"url":"https://x/","id":"f5","stream":false,"bodyB64":"aGk="})"},
      {"velm.fetch('https://x/', { body: new Uint8Array(1 << 20).fill(65) })",
       R"({"url":"https://x/","id":"f6","stream":false,"bodyB64":")" + mebibyte_of_a + R"("})"},
      {"velm.fetch('https://x/', { method: 'POST', body: 42 })",
       R"({"url":"https://x/","id":"f7","stream":false,"method":"POST","bodyText":"42"})"},
  };
  for (const Request& r : requests) {
    // A rejected fetch would send nothing, so it is turned into a test.threw call, and the method
    // check fails at once with the reason in the payload.
    s.eval(std::string(r.js) + ".catch((e) => window.__invoke(JSON.stringify({ method: 'test.threw', params: String(e) })))");
    const Call c = s.take();
    EXPECT_EQ(c.method(), "fetch") << r.js << "\n  sent " << c.payload.substr(0, 400);
    // Only the first 400 characters go into the message, since one of the payloads holds more than
    // a million.
    EXPECT_TRUE(same(c.params(), parse(r.params))) << r.js << "\n  sent " << c.payload.substr(0, 400);
    s.ret(c, parse(R"({"status":204})"));
  }

  // A buffered answer: the Response carries the head, the decoded body and
  // the address after redirects.
  s.eval(R"js(__t.watch('buffered', velm.fetch('https://x/start').then(async (r) => ({
    response: r instanceof Response, status: r.status, statusText: r.statusText, type: r.headers.get('content-type'),
    url: r.url, redirected: r.redirected, configurable: Object.getOwnPropertyDescriptor(r, 'url').configurable,
    text: await r.text() }))))js");
  // The body decodes to the UTF-8 bytes of "h\xC3\xA9llo". A Response made by script has an empty
  // url and redirected false, both read from its prototype, so the script asks for an own property
  // descriptor: the library has to define them on the object itself.
  s.ret(s.take(), parse(R"({"status":201,"statusText":"Created","headers":{"content-type":"text/plain"},)"
                        R"("url":"https://x/final","redirected":true,"bodyB64":"aMOpbGxv"})"));
  EXPECT_EQ(s.report("buffered").dump(),
            "{\"ok\":true,\"value\":{\"response\":true,\"status\":201,\"statusText\":\"Created\",\"type\":"
            "\"text/plain\",\"url\":\"https://x/final\",\"redirected\":true,\"configurable\":true,\"text\":"
            "\"h\xC3\xA9llo\"}}");

  // Answers without a body, and the statuses that cannot have one.
  for (const char* head : {R"({"status":200})", R"({"status":200,"bodyB64":""})", R"({"status":204,"bodyB64":"eA=="})",
                           R"({"status":205})", R"({"status":304,"statusText":"Not Modified"})"}) {
    s.eval(R"js(__t.watch('empty', velm.fetch('https://x/none').then(async (r) => ({ body: r.body === null, text: await r.text() }))))js");
    // The Response constructor throws when 204, 205 or 304 is given a body, even an empty one. The
    // library must therefore drop the body that comes with the 204, and an empty bodyB64 on a 200
    // has to end as a null body too.
    s.ret(s.take(), parse(head));
    EXPECT_EQ(s.report("empty").dump(), R"({"ok":true,"value":{"body":true,"text":""}})") << head;
  }

  // A refused fetch rejects with the backend's value.
  s.eval("__t.watch('refused', velm.fetch('https://x/'))");
  s.ret(s.take(), 1, R"({"ok":false,"error":"gate"})");
  EXPECT_EQ(s.report("refused").dump(), R"({"ok":false,"error":{"ok":false,"error":"gate"}})");

  // A streamed body: nothing is pulled before the reader asks, then one
  // chunk at a time.
  s.eval(R"js(__t.watch('head', velm.fetch('https://x/big', { stream: true }).then((r) => {
    __t.vars.big = r; return { status: r.status, body: r.body !== null }; })))js");
  const Call big = s.take();
  // The page chose this id, and the pulls below must repeat it so that the backend can match them
  // to the open stream.
  const std::string id = big.params()["id"].as_string();
  EXPECT_EQ(big.params()["stream"].as_bool(false), true);
  s.ret(big, parse(R"({"status":200,"headers":{},"url":"https://x/big","redirected":false})"));
  EXPECT_EQ(s.report("head").dump(), R"({"ok":true,"value":{"status":200,"body":true}})");
  // A ReadableStream with default settings asks for a first chunk as soon as it is made, so this
  // shows that the library turned that off.
  EXPECT_TRUE(s.take_until_idle().empty()) << "pulled before the reader asked";

  const std::string pull = R"({"method":"fetch.pull","params":{"id":")" + id + R"("}})";
  s.eval(R"js({
    const reader = (__t.vars.reader = __t.vars.big.body.getReader());
    const text = (c) => (c.done ? 'done' : new TextDecoder().decode(c.value));
    __t.watch('first', reader.read().then(text));
    __t.watch('second', reader.read().then(text));
  })js");
  // Two reads are waiting by now, but only one pull may be open. The second must go out only after
  // the first is answered, which keeps the chunks in order: "ab" for the first read and "cd" for
  // the second.
  const Call p1 = s.take();
  EXPECT_EQ(p1.payload, pull);
  EXPECT_TRUE(s.take_until_idle().empty()) << "a second pull while the first is open";
  s.ret(p1, parse(R"({"bodyB64":"YWI="})"));
  EXPECT_EQ(s.report("first").dump(), R"({"ok":true,"value":"ab"})");
  const Call p2 = s.take();
  EXPECT_EQ(p2.payload, pull);
  s.ret(p2, parse(R"({"bodyB64":"Y2Q="})"));
  EXPECT_EQ(s.report("second").dump(), R"({"ok":true,"value":"cd"})");
  EXPECT_TRUE(s.take_until_idle().empty()) << "pulled ahead of the reader";
  s.eval("__t.watch('end', __t.vars.reader.read().then((c) => c.done))");
  const Call p3 = s.take();
  EXPECT_EQ(p3.payload, pull);
  // An answer with done and no bytes closes the stream, so the waiting read settles with done set
  // to true.
  s.ret(p3, parse(R"({"done":true})"));
  EXPECT_EQ(s.report("end").dump(), R"({"ok":true,"value":true})");

  // Cancelling tells the backend; a refused cancel stays quiet.
  s.eval(R"js(__t.watch('head', velm.fetch('https://x/c', { stream: true }).then((r) => { __t.vars.c = r; return r.status; })))js");
  const Call cancelled = s.take();
  s.ret(cancelled, parse(R"({"status":200})"));
  EXPECT_EQ(s.report("head").dump(), R"({"ok":true,"value":200})");
  s.eval("__t.watch('cancel', __t.vars.c.body.cancel().then(() => 'cancelled'))");
  const Call cancel = s.take();
  EXPECT_EQ(cancel.payload, R"({"method":"fetch.cancel","params":{"id":")" + cancelled.params()["id"].as_string() + R"("}})");
  // The refusal must not reach the page: cancel() still resolves, and trouble() at the end would
  // show an unhandled rejection.
  s.ret(cancel, 1, R"("gone")");
  EXPECT_EQ(s.report("cancel").dump(), R"({"ok":true,"value":"cancelled"})");

  // A streamed 204 has no body and pulls nothing.
  s.eval(R"js(__t.watch('204', velm.fetch('https://x/empty', { stream: true }).then(async (r) => ({
    status: r.status, body: r.body === null, text: await r.text() }))))js");
  // The request asked for a stream, but the status decides: a 204 gives a null body, and the idle
  // check below would catch a pull.
  s.ret(s.take(), parse(R"({"status":204,"statusText":"No Content"})"));
  EXPECT_EQ(s.report("204").dump(), R"({"ok":true,"value":{"status":204,"body":true,"text":""}})");

  EXPECT_TRUE(s.take_until_idle().empty());
  EXPECT_EQ(s.trouble().dump(), kClean);
}

// Functions that work in the page itself, before, after or without a call: addresses, refused
// dialog options, the prompt for missing packages, and two calls that must go out one after the
// other.
TEST(PageLibrary, WorksOnTheAnswersInThePage) {
  Session s(kBlankPage);
  s.allow_everything();

  // Addresses, formed without a call.
  const std::vector<std::pair<std::string, std::string>> urls = {
      {R"(C:\Users\a b\x.mp3)", "file:///C:/Users/a%20b/x.mp3"},
      {"c:/Users/x", "file:///c:/Users/x"},
      {R"(\\server\share\f)", "file://server/share/f"},
      {"//server/share/a b", "file://server/share/a%20b"},
      {R"(/home/u/a\b)", "file:///home/u/a%5Cb"},
      {"x y", "file:///x%20y"},
      {"/a/b:c", "file:///a/b:c"},
      {"/tmp/100%#?.txt", "file:///tmp/100%25%23%3F.txt"},
      {"/tmp/caf\xC3\xA9", "file:///tmp/caf%C3%A9"},
  };
  // Passing the paths as a dumped JSON array escapes their backslashes, so the script sees them
  // exactly as written in the table.
  Json paths = Json::array();
  for (const auto& u : urls) paths.push(u.first);
  s.eval("__t.report('urls', { files: " + paths.dump() +
         ".map((p) => velm.fileURL(p)), proxy: velm.proxyURL('https://cdn.example/a b.mp4?x=1&y=2') })");
  const Json got = s.report("urls");
  // Backslashes turn into slashes after a drive letter or in a \\server path, but in a path that
  // starts with / a backslash is an ordinary character and becomes %5C. A relative "x y" gains a
  // leading slash. A percent sign is escaped as well: "100%" gives "100%25".
  for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(got["files"][i].as_string(), urls[i].second) << urls[i].first;
  EXPECT_EQ(got["proxy"].as_string(), "velm-media://proxy/?u=https%3A%2F%2Fcdn.example%2Fa%20b.mp4%3Fx%3D1%26y%3D2");

  // Dialog options the functions refuse: a rejected promise, no call.
  const std::pair<const char*, const char*> refused[] = {
      {"velm.dialog.prompt('Name?', 'Alice')", "velm.dialog.prompt(message, opts): opts must be an object, got string"},
      {"velm.dialog.prompt('Name?', [])", "velm.dialog.prompt(message, opts): opts must be an object, got an array"},
      {"velm.dialog.confirm('Sure?', ['a'])",
       "velm.dialog.confirm(message, opts): opts must be an object or a detail string, got an array"},
      {"velm.dialog.alert('Hi', 5)", "velm.dialog.alert(message, opts): opts must be an object or a detail string, got number"},
      {"velm.dialog.alert('Hi', true)",
       "velm.dialog.alert(message, opts): opts must be an object or a detail string, got boolean"},
  };
  for (const auto& [js, message] : refused) {
    // Separates the three outcomes: a promise is watched as it is, anything else rejects with "no
    // promise", and an exception rejects with a text starting "threw". Only a real rejection with
    // a TypeError matches the text below.
    s.eval(std::string("__t.watch('dialog', (() => { try { const r = ") + js +
           "; return r instanceof Promise ? r : Promise.reject('no promise'); }"
           " catch (e) { return Promise.reject('threw ' + e); } })())");
    EXPECT_EQ(s.report("dialog").dump(),
              R"({"ok":false,"error":{"name":"TypeError","message":)" + json_string(message) + "}}")
        << js;
  }
  EXPECT_TRUE(s.take_until_idle().empty()) << "a refused dialog sent a call";

  // Two missing entries sharing a manager: one command naming every
  // package once, offered and copied.
  const std::string aac =
      R"({"id":"media.aac","ok":false,"feature":"AAC audio","detail":"Playing AAC needs the libav plugins.",)"
      R"("install":{"manager":"apt","packages":["gstreamer1.0-libav"],"command":"sudo apt install gstreamer1.0-libav"}})";
  // Lists the libav package a second time, and its own command names just one of its two packages.
  // The expected command can therefore only come from merging the package lists without repeats.
  const std::string speech =
      R"({"id":"speech","ok":false,"feature":"Speech","detail":"Speaking needs speech-dispatcher.",)"
      R"("install":{"manager":"apt","packages":["speech-dispatcher","gstreamer1.0-libav"],)"
      R"("command":"sudo apt install speech-dispatcher"}})";
  // An entry that is already satisfied, placed between the two missing ones in the answer; it must
  // show up neither in the dialog nor in the result.
  const std::string tray = R"({"id":"tray","ok":true,"feature":"Tray","detail":"","install":null})";
  const std::string bullet = "\xE2\x80\xA2 ";
  const std::string dash = " \xE2\x80\x94 ";
  const std::string command = "sudo apt install gstreamer1.0-libav speech-dispatcher";

  s.eval("__t.watch('prompt', velm.system.promptMissing(['media.aac', 'speech', 'tray']))");
  const Call req = s.take();
  EXPECT_EQ(req.payload, R"({"method":"system.requirements","params":{"ids":["media.aac","speech","tray"]}})");
  s.ret(req, 0, "[" + aac + "," + tray + "," + speech + "]");
  const Call confirm = s.take();
  // The members are set in the order the page sends them, because same() compares by position. The
  // detail is one bulleted paragraph per missing entry, with the shared command as the last
  // paragraph.
  Json confirm_params = Json::object();
  confirm_params.set("message", "Some features need system packages");
  confirm_params.set("detail", bullet + "AAC audio" + dash + "Playing AAC needs the libav plugins.\n\n" + bullet +
                                   "Speech" + dash + "Speaking needs speech-dispatcher.\n\n" + command);
  confirm_params.set("ok", "Copy install command");
  confirm_params.set("cancel", "Not now");
  EXPECT_EQ(confirm.method(), "dialog.confirm");
  EXPECT_TRUE(same(confirm.params(), confirm_params)) << confirm.payload;
  s.ret(confirm, Json(true));
  const Call copy = s.take();
  EXPECT_EQ(copy.payload, R"({"method":"clip.write","params":{"text":")" + command + R"("}})");
  s.ret(copy, parse(R"({"ok":true})"));
  // The missing entries come back unchanged and in the order of the backend's answer, with the
  // satisfied one left out.
  EXPECT_EQ(s.report("prompt").dump(), R"({"ok":true,"value":{"missing":[)" + aac + "," + speech + R"(],"copied":true}})");

  // A copy that fails answers copied false instead of rejecting.
  s.eval("__t.watch('prompt', velm.system.promptMissing(null, { title: 'Media', ok: 'Copy', cancel: 'Later' }))");
  const Call req2 = s.take();
  EXPECT_EQ(req2.payload, R"({"method":"system.requirements","params":{"ids":null}})");
  s.ret(req2, 0, "[" + aac + "]");
  const Call confirm2 = s.take();
  EXPECT_EQ(confirm2.params()["message"].as_string(), "Media");
  EXPECT_EQ(confirm2.params()["ok"].as_string() + "/" + confirm2.params()["cancel"].as_string(), "Copy/Later");
  s.ret(confirm2, Json(true));
  const Call copy2 = s.take();
  EXPECT_EQ(copy2.payload, R"({"method":"clip.write","params":{"text":"sudo apt install gstreamer1.0-libav"}})");
  // The user agreed to copy but the write is refused; the prompt still resolves, with copied set
  // to false.
  s.ret(copy2, 1, R"({"ok":false,"error":"denied"})");
  EXPECT_EQ(s.report("prompt").dump(), R"({"ok":true,"value":{"missing":[)" + aac + R"(],"copied":false}})");

  // audio.clear: the filters call waits for the balance call's answer.
  s.eval("__t.watch('clear', velm.audio.clear())");
  const Call balance = s.take();
  EXPECT_EQ(balance.payload, R"({"method":"audio.balance","params":{"value":0}})");
  // The idle round runs while the balance call is unanswered, so a filters call sent too early
  // would be in the list.
  EXPECT_TRUE(s.take_until_idle().empty()) << "audio.filters went out before audio.balance was answered";
  s.ret(balance, parse(R"({"ok":true})"));
  const Call filters = s.take();
  EXPECT_EQ(filters.payload, R"({"method":"audio.filters","params":{"filters":[]}})");
  s.ret(filters, parse(R"({"ok":true,"second":1})"));
  // The extra member "second" appears only in the answer to the filters call, which proves that
  // clear() settles with that answer and not with the balance one.
  EXPECT_EQ(s.report("clear").dump(), R"({"ok":true,"value":{"ok":true,"second":1}})");

  s.eval("__t.watch('clear', velm.audio.clear())");
  s.ret(s.take(), 1, R"("nope")");
  EXPECT_EQ(s.report("clear").dump(), R"({"ok":false,"error":"nope"})");
  EXPECT_TRUE(s.take_until_idle().empty()) << "audio.filters after a refused balance";

  EXPECT_EQ(s.trouble().dump(), kClean);
}

// A 25 ms mono WAV of silence (8000 Hz, 16 bit), as the backend sends it.
const std::string kSilenceWavB64 = "UklGRrQBAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YZABAAAA" + std::string(532, 'A');

// Wraps start and stop of the page's audio sources, so the counts come from the sources the host
// really creates. Sources are numbered from 1 in the order they start, and the later expectations
// depend on these numbers running on.
TEST(PageLibrary, SamplerHostKeepsAtMostThirtyTwoVoicesInTheRealAudioEngine) {
  Session s(kBlankPage);
  s.allow_everything();

  // Counts the real sources the host starts and stops (with a fade: a stop
  // time given).
  s.eval(R"js({
    const log = (__t.vars.audio = { started: 0, stops: [] });
    const P = AudioBufferSourceNode.prototype;
    const start = P.start;
    const stop = P.stop;
    P.start = function (...a) { this.__n = ++log.started; return start.apply(this, a); };
    P.stop = function (...a) { log.stops.push({ n: this.__n, fade: a.length > 0 }); return stop.apply(this, a); };
  })js");

  // A file the page cannot read comes as bytes from the backend.
  s.eval("__velmSampler.load('tone', '/nonexistent/velmor/tone.wav')");
  const Call bytes = s.take();
  EXPECT_EQ(bytes.payload, R"({"method":"sampler.bytes","params":{"name":"tone"}})");
  // Built as text because the result is passed on as it stands; status 0 with a b64 member lets
  // the host decode it and report the outcome in its next call.
  s.ret(bytes, 0, R"({"b64":")" + kSilenceWavB64 + R"("})");
  const Call loaded = s.take();
  EXPECT_EQ(loaded.payload, R"({"method":"sampler.hostResult","params":{"name":"tone","ok":true}})");
  s.ret(loaded, Json());

  // Bytes that do not decode are reported with the engine's message; a
  // refused report stays quiet.
  s.eval("__velmSampler.load('bad', '/nonexistent/velmor/bad.wav')");
  const Call bad_bytes = s.take();
  EXPECT_EQ(bad_bytes.payload, R"({"method":"sampler.bytes","params":{"name":"bad"}})");
  s.ret(bad_bytes, parse(R"({"b64":"AQID"})"));
  const Call failed = s.take();
  EXPECT_EQ(failed.method(), "sampler.hostResult");
  EXPECT_EQ(failed.params()["name"].as_string(), "bad");
  EXPECT_FALSE(failed.params()["ok"].as_bool(true));
  // Only checked for not being empty, since the wording comes from the engine and may change with
  // it.
  EXPECT_FALSE(failed.params()["error"].as_string().empty()) << failed.payload;
  s.ret(failed, 1, R"("down")");

  // Returns the running totals since the wrappers were installed, not the difference to the
  // previous look.
  auto voices = [&] {
    s.eval("__t.report('voices', __t.vars.audio)");
    return s.report("voices");
  };
  s.eval("for (let i = 1; i <= 33; i++) __velmSampler.play('v' + i, 'tone', 1, 0, 1, true)");
  // Voices 1 to 32 fill the limit, and starting number 33 stops source 1, the oldest. Number 34
  // below must then take source 2.
  EXPECT_EQ(voices().dump(), R"({"started":33,"stops":[{"n":1,"fade":true}]})") << "the 33rd voice fades out the oldest";
  s.eval("__velmSampler.play('v34', 'tone', 0.5, -1, 2, true)");
  EXPECT_EQ(voices().dump(), R"({"started":34,"stops":[{"n":1,"fade":true},{"n":2,"fade":true}]})");

  // stopAll reaches exactly the 32 voices still held.
  s.eval("__velmSampler.stopAll()");
  const Json all = voices();
  std::set<int> stopped;
  for (const Json& stop : all["stops"].as_array()) {
    EXPECT_TRUE(stop["fade"].as_bool()) << all.dump();
    stopped.insert(static_cast<int>(stop["n"].as_number()));
  }
  // Two voices were stopped for room earlier, and stopAll adds sources 3 to 34, which are 32: 34
  // stops in total. The set has the same size, so no source was stopped twice.
  EXPECT_EQ(all["stops"].size(), 34u) << all.dump();
  EXPECT_EQ(stopped.size(), 34u) << all.dump();

  // unload stops its voices at once and forgets the buffer.
  s.eval("__velmSampler.play('w1', 'tone', 1, 0, 1, true); __velmSampler.unload('tone'); __velmSampler.play('w2', 'tone', 1, 0, 1, true)");
  const Json after = voices();
  // w1 is source 35. After the unload w2 finds no buffer and starts nothing, so the count stays
  // there. The stop for source 35 is the 35th, at index 34, and has no fade.
  EXPECT_EQ(after["started"].as_number(), 35);
  EXPECT_EQ(after["stops"][34].dump(), R"({"n":35,"fade":false})") << after.dump();
  EXPECT_EQ(after["stops"].size(), 35u);

  EXPECT_TRUE(s.take_until_idle().empty());
  EXPECT_EQ(s.trouble().dump(), kClean);
}

TEST(PageLibrary, DragRegionsSendDragOrZoomOnlyFromDragAreas) {
  const Json fixture = read_fixture();
  Session s(kDragPage);
  s.allow_everything();
  for (const Json& press : fixture["presses"].as_array()) {
    const std::string what = press.dump();
    // The press is made in script and not with a real pointer, so the fixture can choose the
    // button and, through detail, the click count. Bubbling lets a listener on an ancestor of the
    // target see it.
    s.eval("document.getElementById(" + json_string(press["target"].as_string()) +
           ").dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: " +
           press["button"].dump() + ", detail: " + press["detail"].dump() + " }))");
    const std::vector<Call> sent = s.take_until_idle();
    // A null in the fixture means that the press must send nothing at all.
    if (press["sends"].is_null()) {
      EXPECT_TRUE(sent.empty()) << what << " sent " << sent[0].payload;
    } else {
      ASSERT_EQ(sent.size(), 1u) << what;
      EXPECT_TRUE(same(sent[0].body, press["sends"])) << what << " sent " << sent[0].payload;
      s.ret(sent[0], 1, R"({"ok":false,"error":"no drag here"})");  // refused: the library stays quiet
    }
  }
  EXPECT_EQ(s.trouble().dump(), kClean);
}

}  // namespace
