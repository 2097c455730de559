// COOKIES through the web context's cookie manager, shared by every window.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "web/cookies.h"
#include "web/web_commands/rows.h"
#include "web/web_glue.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"

namespace velmor {

namespace {

// The finish calls hand over both the list and its cookies, so both are freed. An empty list is a
// null pointer, which unique_ptr leaves alone.
struct CookieListFree {
  void operator()(GList* l) const { g_list_free_full(l, reinterpret_cast<GDestroyNotify>(soup_cookie_free)); }
};
using CookieList = std::unique_ptr<GList, CookieListFree>;
struct SoupCookieFree {
  void operator()(SoupCookie* c) const { soup_cookie_free(c); }
};

const char* text_or_empty(const char* s) { return s ? s : ""; }

// Copies the cookie into plain strings, so the result does not depend on the SoupCookie's
// lifetime. Without an expiry, expires_ms stays null.
CookieInfo info_of(SoupCookie* c) {
  CookieInfo i;
  i.name = text_or_empty(soup_cookie_get_name(c));
  i.value = text_or_empty(soup_cookie_get_value(c));
  i.domain = text_or_empty(soup_cookie_get_domain(c));
  i.path = text_or_empty(soup_cookie_get_path(c));
  if (GDateTime* e = soup_cookie_get_expires(c)) {
    // Unix time has whole seconds only, so the microseconds are added back: 10 s and 500000
    // microseconds give 10.5, which expiry_ms turns into 10500.
    double seconds = static_cast<double>(g_date_time_to_unix(e)) + g_date_time_get_microsecond(e) / 1e6;
    i.expires_ms = expiry_ms(seconds);
  }
  i.secure = soup_cookie_get_secure(c);
  i.http_only = soup_cookie_get_http_only(c);
  switch (soup_cookie_get_same_site_policy(c)) {
    case SOUP_SAME_SITE_POLICY_LAX: i.same_site = "lax"; break;
    case SOUP_SAME_SITE_POLICY_STRICT: i.same_site = "strict"; break;
    default: i.same_site = "none"; break;
  }
  return i;
}

// Carries a request id through an asynchronous call.
struct Pending {
  std::string id;
  // Needed again in the callbacks: on_listed looks at the url, on_listed_for_delete compares name,
  // domain and path.
  CookieRequest request;
};
// Takes back the Pending that was released into an asynchronous call. The callbacks do this first,
// so that their early returns free it too.
std::unique_ptr<Pending> reclaim(gpointer p) { return std::unique_ptr<Pending>(static_cast<Pending*>(p)); }

void on_listed(GObject* source, GAsyncResult* res, gpointer data) {
  auto p = reclaim(data);
  GErrorOut err;
  // The finish call has to match the call on_cookies started, and there an empty url chose the one
  // for all cookies.
  bool all = p->request.url.empty();
  auto* manager = WEBKIT_COOKIE_MANAGER(source);
  GList* raw = all ? webkit_cookie_manager_get_all_cookies_finish(manager, res, &err)
                   : webkit_cookie_manager_get_cookies_finish(manager, res, &err);
  CookieList list(raw);
  // An empty result is a null list as well, so only the error tells a failure from no cookies.
  if (err) {
    reply(p->id, kGetCookiesFailed);
    return;
  }
  JsonWriter out;
  out.object().member("ok", true).key("cookies").array();
  for (GList* l = list.get(); l; l = l->next) {
    if (l->data) write_cookie_json(out, info_of(static_cast<SoupCookie*>(l->data)));
  }
  reply(p->id, out.end().end().text());
}

// Last step of a set request. A refusal by the store gets the same reply as one by
// cookie_storable.
void on_added(GObject* source, GAsyncResult* res, gpointer data) {
  auto p = reclaim(data);
  GErrorOut err;
  bool ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), res, &err);
  reply(p->id, ok ? std::string_view(R"({"ok":true})") : kInvalidCookie);
}

// One delete request: its reply goes once every matching cookie is done.
struct DeleteJob {
  std::string id;
  // Deletes still running, plus one while the listing is starting them.
  int pending = 0;
  int removed = 0;
  // `ok`: one cookie was removed; the hold of the listing counts as not.
  void finish_one(bool ok) {
    removed += ok ? 1 : 0;
    // With two matches the count goes 1, 2, 3 while starting, 2 when the listing lets go, then 1
    // and 0 as the deletes end; the last one replies.
    if (--pending == 0) reply(id, removed_reply(removed));
  }
};
// Each running delete shares ownership of the job, which therefore lives until the last callback
// has reported.
struct DeleteStep {
  std::shared_ptr<DeleteJob> job;
};

// A failed delete counts down like a successful one; otherwise the request would get no reply.
void on_deleted(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<DeleteStep> step(static_cast<DeleteStep*>(data));
  GErrorOut err;
  step->job->finish_one(webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), res, &err));
}

// The request carries only name, domain and path, but the manager deletes by SoupCookie, so the
// cookies are listed first and the matching ones deleted from that list.
void on_listed_for_delete(GObject* source, GAsyncResult* res, gpointer data) {
  auto p = reclaim(data);
  GErrorOut err;
  auto* manager = WEBKIT_COOKIE_MANAGER(source);
  CookieList list(webkit_cookie_manager_get_all_cookies_finish(manager, res, &err));
  if (err) {
    reply(p->id, kGetCookiesFailed);
    return;
  }
  auto job = std::make_shared<DeleteJob>();
  job->id = p->id;
  job->pending = 1;  // held until every delete has been started
  for (GList* l = list.get(); l; l = l->next) {
    auto* c = static_cast<SoupCookie*>(l->data);
    if (!c) continue;
    CookieInfo i = info_of(c);
    // Compared exactly as stored: a domain with a leading dot does not match the same domain
    // without it.
    if (i.name != p->request.name || i.domain != p->request.domain || i.path != p->request.path) continue;
    ++job->pending;
    webkit_cookie_manager_delete_cookie(manager, c, nullptr, &on_deleted,
                                        std::make_unique<DeleteStep>(DeleteStep{job}).release());
  }
  // Lets go of the listing's hold. When nothing matched, this takes pending from 1 to 0 and
  // replies with 0 removed at once.
  job->finish_one(false);
}

// Owns the request until the cookie is handed to the manager, so the early returns free it. After
// the release at the end, on_added does.
void set_cookie(WebKitCookieManager* manager, std::unique_ptr<Pending> p) {
  const CookieRequest& r = p->request;
  if (!cookie_storable(r)) {
    reply(p->id, kInvalidCookie);
    return;
  }
  // A max age of -1 makes a session cookie, which it remains unless a usable expiry is set below.
  std::unique_ptr<SoupCookie, SoupCookieFree> c(
      soup_cookie_new(r.name.c_str(), r.value.c_str(), r.domain.c_str(), r.path.c_str(), -1));
  if (!c) {
    reply(p->id, kInvalidCookie);
    return;
  }
  if (r.expires_ms) {
    // GDateTime starts from whole seconds, so the fraction is added separately: 1500.25 ms give 1
    // s and 500250 microseconds. Because floor rounds down, the fraction is not negative even
    // before 1970: -500 ms give -1 s and 500000 microseconds.
    double seconds = *r.expires_ms / 1000.0;
    double whole = std::floor(seconds);
    // NaN or a time past any calendar ("nan", "1e300") cannot become an
    // integer: such a cookie is kept for the session, as one past year 9999.
    constexpr double kFarOff = 1e15;
    GDateTime* base = std::isfinite(whole) && std::fabs(whole) < kFarOff
                          ? g_date_time_new_from_unix_utc(static_cast<gint64>(whole))
                          : nullptr;
    if (base) {
      GDateTime* at = g_date_time_add(base, static_cast<GTimeSpan>(std::llround((seconds - whole) * 1e6)));
      g_date_time_unref(base);
      if (at) {
        soup_cookie_set_expires(c.get(), at);
        g_date_time_unref(at);
      }
    }
  }
  soup_cookie_set_secure(c.get(), r.secure);
  soup_cookie_set_http_only(c.get(), r.http_only);
  if (r.same_site == "lax") soup_cookie_set_same_site_policy(c.get(), SOUP_SAME_SITE_POLICY_LAX);
  if (r.same_site == "strict") soup_cookie_set_same_site_policy(c.get(), SOUP_SAME_SITE_POLICY_STRICT);
  if (r.same_site == "none") soup_cookie_set_same_site_policy(c.get(), SOUP_SAME_SITE_POLICY_NONE);
  webkit_cookie_manager_add_cookie(manager, c.get(), nullptr, &on_added, p.release());
}

}  // namespace

// Finds the cookie manager by way of the window's view, then starts the operation. A request gets
// one reply: here if it is refused, otherwise from the callback that ends it.
void on_cookies(Engine* engine, Command& record) {
  const auto& r = record.args<CookiesArgs>();
  WebKitWebView* view = engine ? engine->web_view() : nullptr;
  WebKitWebsiteDataManager* data = view ? webkit_web_view_get_website_data_manager(view) : nullptr;
  WebKitCookieManager* manager = data ? webkit_website_data_manager_get_cookie_manager(data) : nullptr;
  if (!manager) {
    reply(r.id, kNoWebview);
    return;
  }
  auto p = std::make_unique<Pending>();
  // Copied, because the callbacks reply after this handler has returned.
  p->id = std::string(r.id);
  p->request = parse_cookie_request(r.request);
  switch (p->request.op) {
    case CookieRequest::Op::bad:
      reply(p->id, kBadCookiesOp);
      return;
    case CookieRequest::Op::get: {
      // A copy, because arguments have no fixed order of evaluation: p.release() could run before
      // the url was read through p.
      std::string url = p->request.url;
      if (url.empty()) {
        webkit_cookie_manager_get_all_cookies(manager, nullptr, &on_listed, p.release());
      } else {
        webkit_cookie_manager_get_cookies(manager, url.c_str(), nullptr, &on_listed, p.release());
      }
      return;
    }
    case CookieRequest::Op::set:
      set_cookie(manager, std::move(p));
      return;
    case CookieRequest::Op::remove:
      webkit_cookie_manager_get_all_cookies(manager, nullptr, &on_listed_for_delete, p.release());
      return;
  }
}

}  // namespace velmor
