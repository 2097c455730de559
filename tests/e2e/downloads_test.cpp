// Downloads against the real WebKit network stack and a real Downloads
// folder: the free-name rule, safe names, progress throttled to one event
// per 250 ms, unknown totals, the deny policy and downloads cut off by the
// server.
#include <gtest/gtest.h>
#include <dirent.h>

#include <set>
#include <string>

#include "web_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;

// The name goes into the quoted filename as it stands, so it must hold no double quote.
// Content-Type has to stay the first header, because DotFilesKeepTheirDot changes the type through
// headers[0].
HttpResponse attachment(std::string name, std::string body) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", "application/octet-stream");
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
  r.body = std::move(body);
  return r;
}

// A launcher whose Downloads folder is <dir>/dl, on a page of `http`.
struct Downloader {
  // Declared before b, so that it is destroyed after it: the launcher never outlives the server
  // its page came from.
  HttpServer http;
  std::string dir;
  std::unique_ptr<Backend> b;

  // The folders and the config file have to exist before the launch, which points the launcher at
  // them through its environment. An empty policy adds no VELMOR_DOWNLOADS at all, which leaves
  // the launcher's default in force.
  explicit Downloader(const std::string& policy = "") {
    http.route("/a", [](const HttpRequest&) { return HttpResponse::html(probe_html("A")); });
    // mkdtemp replaces the Xs in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/velmor-dl-XXXXXX";
    dir = ::mkdtemp(tmpl);
    sh("mkdir -p " + dir + "/dl " + dir + "/config");
    // The XDG user directories file, looked up under XDG_CONFIG_HOME, is what makes dl the
    // Downloads folder in place of the one in the real home.
    write_file(dir + "/config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + dir + "/dl\"\n");
    std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", dir + "/config"}};
    if (!policy.empty()) env.emplace_back("VELMOR_DOWNLOADS", policy);
    b = std::make_unique<Backend>(with_env(launch(http.url("/a")), env));
    // Waits until the page has finished loading, since fetch runs its script in that page and its
    // paths are resolved against the page's address.
    EXPECT_TRUE(b->wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  }
  ~Downloader() { sh("rm -rf " + dir); }

  // Starts the download of `path` and returns its events up to the last.
  std::vector<std::string> raw;  // the lines of the last fetch

  // The path is pasted between single quotes in a script, so it must hold none. If no closing
  // event comes within 60 s, the events gathered so far are returned, perhaps none at all; callers
  // therefore check for an empty list before they use front or back.
  std::vector<Json> fetch(const std::string& path) {
    EXPECT_TRUE(b->send("EVAL location.href = '" + path + "'"));
    std::vector<Json> events;
    raw.clear();
    // The predicate collects as it goes: it sees each line, keeps the DOWNLOAD ones in raw and,
    // parsed, in events, and ends the wait only on a closing event.
    b->wait_for(
        [&](std::string_view l) {
          if (l.rfind("DOWNLOAD ", 0) != 0) return false;
          raw.emplace_back(l);
          // 9 is the length of "DOWNLOAD ", after which the JSON begins.
          events.push_back(Json::parse(l.substr(9)).value_or(Json()));
          std::string st = events.back()["state"].as_string();
          // Any state other than these two ends the wait, so done, denied and failures need no
          // list of their own here.
          return st != "started" && st != "progress";
        },
        60s);
    return events;
  }

  // Names come back relative to dir, such as "./dl/report.pdf". The config folder is left out
  // because the constructor writes a file there, and -type f passes over symbolic links.
  std::set<std::string> files() const {
    std::set<std::string> out;
    std::istringstream in(sh("cd " + dir + " && find . -type f -not -path './config/*'"));
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
  }
};

TEST(Downloads, SavedUnderAFreeNameInTheDownloadsFolder) {
  Downloader d;
  std::string body(1000, 'x');
  d.http.route("/report", [&](const HttpRequest&) { return attachment("report.pdf", body); });
  write_file(d.dir + "/dl/report.pdf", "old");
  // With both the plain name and (2) taken, the first free number is 3.
  write_file(d.dir + "/dl/report (2).pdf", "old");
  auto ev = d.fetch("/report");
  ASSERT_GE(ev.size(), 2u);
  std::string path = d.dir + "/dl/report (3).pdf";
  // The raw line is compared, not the parsed event, which also pins the order of the fields and
  // their exact spelling. The id is 1 because this is the launcher's first download.
  EXPECT_EQ(d.raw.front(), R"(DOWNLOAD {"id":1,"url":")" + d.http.url("/report") +
                                   R"(","filename":"report (3).pdf","path":")" + path + R"(","state":"started"})");
  EXPECT_EQ(ev.back()["state"].as_string(), "done");
  EXPECT_EQ(ev.back()["path"].as_string(), path);
  EXPECT_EQ(read_file(path), body);
  EXPECT_EQ(read_file(d.dir + "/dl/report.pdf"), "old");
}

TEST(Downloads, SuggestedNamesNeverLeaveTheFolder) {
  Downloader d;
  struct Case {
    std::string suggested, saved;
  };
  // 300 letters and ".txt" make 304 characters. The saved name has 236 letters and ".txt", 240 in
  // all: the stem is cut and the extension kept.
  std::string longname = std::string(300, 'n') + ".txt";
  // Only the last part of a path counts, so "a/b/../x.txt" gives "x.txt". ".." leaves no usable
  // name, and "download" takes its place.
  for (const Case& c : {Case{"../../escape.txt", "escape.txt"}, Case{"..", "download"},
                        Case{"a/b/../x.txt", "x.txt"},
                        Case{longname, std::string(236, 'n') + ".txt"}}) {
    SCOPED_TRACE(c.suggested.substr(0, 30));
    d.http.route("/f", [&](const HttpRequest&) { return attachment(c.suggested, "data"); });
    auto ev = d.fetch("/f");
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back()["state"].as_string(), "done");
    EXPECT_EQ(ev.back()["filename"].as_string(), c.saved);
    EXPECT_EQ(ev.back()["path"].as_string(), d.dir + "/dl/" + c.saved);
  }
  // The listing starts one level above dl, so a file that landed beside the folder would show up
  // as "./name" and fail here.
  for (const auto& f : d.files()) EXPECT_EQ(f.rfind("./dl/", 0), 0u) << f;
}

TEST(Downloads, ProgressIsThrottledAndUnknownTotalsAreMinusOne) {
  Downloader d;
  for (bool length : {true, false}) {
    SCOPED_TRACE(length);
    d.http.route("/slow", [&](const HttpRequest&) {
      auto r = attachment("slow.bin", std::string(64 * 1024, 's'));
      r.send_length = length;
      // 64 KiB in pieces of 2048 bytes is 32 pieces. One event for each would break the upper
      // bound below.
      r.piece = 2048;
      r.piece_delay_ms = 50;  // 32 pieces over about 1.6 s
      return r;
    });
    // Taken before the navigation starts, so the measured time covers the whole transfer and a
    // slow start can only loosen the upper bound.
    auto t0 = std::chrono::steady_clock::now();
    auto ev = d.fetch("/slow");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back()["state"].as_string(), "done");
    int progress = 0;
    for (auto& e : ev) {
      if (e["state"].as_string() != "progress") continue;
      ++progress;
      EXPECT_EQ(e["total"].as_number(), length ? 64 * 1024 : -1);
      EXPECT_GT(e["bytes"].as_number(), 0);
    }
    EXPECT_GE(progress, 2);
    // At one event per 250 ms, 1.6 s gives 1.6 / 0.25 = 6.4, and the 2 on top allows for events at
    // either end: at most 8 where 32 pieces arrived.
    EXPECT_LE(progress, seconds / 0.25 + 2);
  }
}

TEST(Downloads, DenyPolicyWritesNothing) {
  Downloader d("deny");
  d.http.route("/f", [&](const HttpRequest&) { return attachment("secret.bin", "data"); });
  auto ev = d.fetch("/f");
  // Denied is the first and the only event: no started comes before it.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(d.raw[0], R"(DOWNLOAD {"id":1,"url":")" + d.http.url("/f") +
                              R"(","filename":"secret.bin","path":null,"state":"denied"})");
  sync(*d.b);
  EXPECT_TRUE(d.files().empty());
}

}  // namespace

namespace {

using namespace e2e;

// The "ask" policy's save dialog, answered by the automatic answerer.
TEST(Downloads, AskPolicyFollowsTheSaveDialog) {
  // Each answer gets its own server, folder and launcher, since the answerer's mode is fixed in
  // the launcher's environment. That is also why both runs expect id 1.
  for (const char* answer : {"no", "ok"}) {
    SCOPED_TRACE(answer);
    HttpServer http;
    http.route("/a", [](const HttpRequest&) { return HttpResponse::html(probe_html("A")); });
    http.route("/f", [](const HttpRequest&) {
      HttpResponse r;
      r.headers.emplace_back("Content-Disposition", "attachment; filename=\"asked.txt\"");
      r.body = "asked";
      return r;
    });
    char tmpl[] = "/tmp/velmor-dl-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    sh("mkdir -p " + dir + "/dl " + dir + "/config");
    write_file(dir + "/config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + dir + "/dl\"\n");
    velmor::peer::Backend b(with_env(launch(http.url("/a")), {{"XDG_CONFIG_HOME", dir + "/config"},
                                                               {"VELMOR_DOWNLOADS", "ask"},
                                                               {"VELMOR_TEST_AUTODLG", answer}}));
    ASSERT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
    ASSERT_TRUE(b.send("EVAL location.href = '/f'"));
    // The first event already tells the answers apart: a cancelled dialog gives no started at all,
    // an accepted one gives started with the chosen path.
    auto first = b.wait_for("DOWNLOAD ", 30s);
    ASSERT_TRUE(first);
    if (std::string(answer) == "no") {
      EXPECT_EQ(*first, R"(DOWNLOAD {"id":1,"url":")" + http.url("/f") +
                            R"(","filename":"asked.txt","path":null,"state":"cancelled"})");
    } else {
      EXPECT_EQ(*first, R"(DOWNLOAD {"id":1,"url":")" + http.url("/f") + R"(","filename":"asked.txt","path":")" +
                            dir + R"(/dl/asked.txt","state":"started"})");
      // The file is read only after done, as at started its content need not be there yet.
      ASSERT_TRUE(b.wait_for([](std::string_view l) { return l.find(R"("state":"done")") != l.npos; }, 30s));
      EXPECT_EQ(read_file(dir + "/dl/asked.txt"), "asked");
    }
    sync(b);
    auto events = lines_with(b, "DOWNLOAD ");
    if (std::string(answer) == "no") {
      EXPECT_EQ(events.size(), 1u);
    }
    // Both sides are booleans: with "ok" no event may mention cancelled, with "no" each one must.
    for (const auto& e : events) EXPECT_EQ(e.find("cancelled") == std::string::npos, std::string(answer) == "ok") << e;
    sh("rm -rf " + dir);
  }
}

}  // namespace

namespace {

using namespace e2e;

// What the engine cannot show is saved, as a browser would: binary types
// that come without a Content-Disposition.
TEST(Downloads, WhatThePageCannotShowIsSaved) {
  Downloader d;
  struct Case {
    std::string path, type, saved;
  };
  // With no name suggested by the server, the last part of the address gives it: "/files/data.bin"
  // is saved as "data.bin".
  for (const Case& c : {Case{"/files/data.bin", "application/octet-stream", "data.bin"},
                        Case{"/files/pack.zip", "application/zip", "pack.zip"}}) {
    SCOPED_TRACE(c.path);
    std::string body(5000, 'z');
    d.http.route(c.path, [&](const HttpRequest&) {
      HttpResponse r;
      r.headers.emplace_back("Content-Type", c.type);
      r.body = body;
      return r;
    });
    auto ev = d.fetch(c.path);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front()["state"].as_string(), "started");
    EXPECT_EQ(ev.back()["state"].as_string(), "done");
    EXPECT_EQ(ev.back()["filename"].as_string(), c.saved);
    EXPECT_EQ(read_file(d.dir + "/dl/" + c.saved), body);
  }
  // The navigation a download takes over ends without a word: no fail, no
  // commit, and the page stays.
  sync(*d.b);
  EXPECT_TRUE(lines_with(*d.b, R"(NAV {"window":"main","kind":"fail")").empty());
  // The single commit is that of the start page /a, from before the downloads. A download that
  // replaced the page would add another.
  EXPECT_EQ(lines_with(*d.b, R"(NAV {"window":"main","kind":"commit")").size(), 1u);
}

// Two downloads started by one script: both are saved, whether their
// links are in the document or in none.
TEST(Downloads, TwoDownloadsStartedTogetherBothArrive) {
  Downloader d;
  for (const char* name : {"one", "two", "three", "four"}) {
    // The name is captured by value because the handler is called long after this loop variable is
    // gone.
    d.http.route(std::string("/") + name + ".txt", [name](const HttpRequest&) {
      HttpResponse r;
      // The engine can show plain text, so here it is the link's download attribute that makes
      // these downloads, not the type.
      r.headers.emplace_back("Content-Type", "text/plain");
      r.body = std::string("body of ") + name;
      return r;
    });
  }
  struct Case {
    std::string first, second, placed;
  };
  for (const Case& c : {Case{"one", "two", "document.body.append(a); "}, Case{"three", "four", ""}}) {
    SCOPED_TRACE(c.first);
    // Both clicks happen in one run of the script, so the second does not wait for the first. An
    // empty download attribute suggests no name, which leaves "one.txt" from the address. With
    // placed empty, the links are never attached to the document.
    ASSERT_TRUE(d.b->send("EVAL for (const n of ['" + c.first + "', '" + c.second +
                          "']) { const a = document.createElement('a'); a.href = '/' + n + '.txt'; "
                          "a.download = ''; " + c.placed + "a.click(); }"));
    // A set, because the two may finish in either order. If one never does, the wait runs out and
    // the comparison below shows which is missing.
    std::set<std::string> done;
    d.b->wait_for(
        [&](std::string_view l) {
          if (l.rfind("DOWNLOAD ", 0) == 0 && l.find(R"("state":"done")") != l.npos) {
            done.insert(Json::parse(l.substr(9)).value_or(Json())["filename"].as_string());
          }
          return done.size() == 2;
        },
        30s);
    EXPECT_EQ(done, (std::set<std::string>{c.first + ".txt", c.second + ".txt"}));
    EXPECT_EQ(read_file(d.dir + "/dl/" + c.first + ".txt"), "body of " + c.first);
    EXPECT_EQ(read_file(d.dir + "/dl/" + c.second + ".txt"), "body of " + c.second);
  }
}

// Links planted in the Downloads folder are names taken, never followed:
// not the final name, not the name the engine writes to before it is done.
TEST(Downloads, PlantedLinksAreNeverWrittenThrough) {
  Downloader d;
  write_file(d.dir + "/outside.txt", "keep");
  struct Case {
    std::string link, name, saved;
  };
  // In the first case x.txt itself is free, but the name used during the transfer,
  // x.txt.wkdownload, is taken, so the whole name moves on to (2). In the second the final name is
  // a link whose target does not exist: a check that follows links would take it for free.
  for (const Case& c : {Case{"x.txt.wkdownload", "x.txt", "x (2).txt"}, Case{"y.txt", "y.txt", "y (2).txt"}}) {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(::symlink(c.link == "y.txt" ? (d.dir + "/gone.txt").c_str() : (d.dir + "/outside.txt").c_str(),
                        (d.dir + "/dl/" + c.link).c_str()), 0);
    d.http.route("/f", [&](const HttpRequest&) { return attachment(c.name, "new"); });
    auto ev = d.fetch("/f");
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back()["state"].as_string(), "done");
    EXPECT_EQ(ev.back()["filename"].as_string(), c.saved);
    EXPECT_EQ(read_file(d.dir + "/dl/" + c.saved), "new");
    struct stat st {};
    // lstat looks at the link itself, so this holds for the dangling one too and shows that
    // neither link was removed or replaced by a file.
    EXPECT_EQ(::lstat((d.dir + "/dl/" + c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(read_file(d.dir + "/outside.txt"), "keep");
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(std::ifstream(d.dir + "/gone.txt").good());
  struct stat st {};
  // The first case must leave nothing under the plain name, not even a link, as its download went
  // to "x (2).txt".
  EXPECT_NE(::lstat((d.dir + "/dl/x.txt").c_str(), &st), 0);
}

// Dot files keep their leading dot.
TEST(Downloads, DotFilesKeepTheirDot) {
  Downloader d;
  write_file(d.dir + "/dl/.env", "old");
  struct Case {
    std::string name, type, saved;
  };
  // The number goes before the last dot. In ".env" nothing stands before that dot, so the taken
  // name becomes " (2).env", with a leading space. ".rc" is sent as image/png and must not gain an
  // extension to match the type.
  for (const Case& c : {Case{".env", "application/octet-stream", " (2).env"},
                        Case{".hidden.txt", "application/octet-stream", ".hidden.txt"},
                        Case{".rc", "image/png", ".rc"}}) {
    SCOPED_TRACE(c.name);
    d.http.route("/f", [&](const HttpRequest&) {
      HttpResponse r = attachment(c.name, "dot");
      r.headers[0].second = c.type;
      return r;
    });
    auto ev = d.fetch("/f");
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back()["state"].as_string(), "done");
    EXPECT_EQ(ev.back()["filename"].as_string(), c.saved);
    EXPECT_EQ(read_file(d.dir + "/dl/" + c.saved), "dot");
  }
  // The file that already had the name keeps its content.
  EXPECT_EQ(read_file(d.dir + "/dl/.env"), "old");
}

}  // namespace
