// SECRET through libsecret: one item per service and key in the default
// collection, under the launcher's own schema. Calls are asynchronous, so a
// slow or prompting Secret Service never stalls the windows.
#include <libsecret/secret.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "services/device_services.h"
#include "services/desktop_requests/rows.h"
#include "services/secret_store.h"

namespace velmor {

namespace {

// Items carry the service and the key as attributes; the schema name keeps
// them apart from other programs' items.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "dev.velmor.Secret",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
  };
  return &s;
}

// What a pending call needs when it completes: the request id.
using Pending = std::unique_ptr<std::string>;

// Ownership passes to the completion, which takes it back.
gpointer hold(std::string_view id) { return std::make_unique<std::string>(id).release(); }
Pending take(gpointer p) { return Pending(static_cast<std::string*>(p)); }

struct ItemsFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using Items = std::unique_ptr<GList, ItemsFree>;

// The matching items, locked ones included (an unlock is asked for; when
// it is refused they stay locked). nullopt when the search failed.
std::optional<Items> found_items(GAsyncResult* result) {
  GErrorOut err;
  GList* items = secret_service_search_finish(nullptr, result, &err);
  if (err) {
    // The error text may name the item, never its value.
    debug_log("launcher: secret search failed: %s\n", err.message());
    return std::nullopt;
  }
  return Items(items);
}

bool any_locked(const Items& items) {
  for (GList* l = items.get(); l; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
  }
  return false;
}

void search(const SecretRequest& r, SecretSearchFlags flags, GAsyncReadyCallback done, gpointer data) {
  GHashTable* attrs = secret_attributes_build(schema(), "service", r.service.c_str(), "key", r.key.c_str(), nullptr);
  auto all = static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  secret_service_search(nullptr, schema(), attrs, all, nullptr, done, data);
  g_hash_table_unref(attrs);
}

// A locked item is a failure to read, not a missing one.
void looked_up(GObject*, GAsyncResult* result, gpointer data) {
  Pending id = take(data);
  auto items = found_items(result);
  if (!items || any_locked(*items)) {
    reply(*id, R"({"ok":false,"error":"credential read failed"})");
    return;
  }
  SecretValue* value = items->get() ? secret_item_get_secret(SECRET_ITEM(items->get()->data)) : nullptr;
  if (!value) {
    reply(*id, R"({"ok":true,"value":null})");
    return;
  }
  gsize n = 0;
  const gchar* bytes = secret_value_get(value, &n);
  {
    WipedText json(secret_value_reply_capacity(n));
    secret_value_reply(std::string_view(bytes, n), json);
    reply(*id, json.view());
  }
  secret_value_unref(value);  // its memory is wiped by libsecret
}

void stored(GObject*, GAsyncResult* result, gpointer data) {
  Pending id = take(data);
  GErrorOut err;
  if (!secret_password_store_finish(result, &err)) {
    debug_log("launcher: secret store failed: %s\n", err.message());
    reply(*id, secret_write_failed(err ? err.get()->code : -1));
    return;
  }
  reply(*id, R"({"ok":true})");
}

void cleared(GObject*, GAsyncResult* result, gpointer data) {
  Pending id = take(data);
  GErrorOut err;
  // FALSE without an error: there was nothing to delete, which is fine.
  secret_password_clear_finish(result, &err);
  if (err) {
    debug_log("launcher: secret delete failed: %s\n", err.message());
    reply(*id, R"({"ok":false,"error":"credential delete failed"})");
    return;
  }
  reply(*id, R"({"ok":true})");
}

// Clearing skips locked items without a word: look for them first.
struct Deletion {
  std::string id;
  SecretRequest request;
};

void checked_for_delete(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Deletion> d(static_cast<Deletion*>(data));
  auto items = found_items(result);
  if (!items || any_locked(*items)) {
    reply(d->id, R"({"ok":false,"error":"credential delete failed"})");
    return;
  }
  secret_password_clear(schema(), nullptr, &cleared, hold(d->id), "service", d->request.service.c_str(), "key",
                        d->request.key.c_str(), nullptr);
}

// The Secret Service keeps the service and the key as UTF-8 text; libsecret
// refuses other bytes without ever calling back.
bool storable_names(const SecretRequest& r) { return is_valid_utf8(r.service) && is_valid_utf8(r.key); }

}  // namespace

void on_secret(Engine*, Command& record) {
  const auto& rec = record.args<SecretArgs>();
  WipedText secret(rec.request.size());
  SecretRequest r = parse_secret_request(rec.request, secret);
  // The line held the secret too.
  wipe(const_cast<char*>(rec.request.data()), rec.request.size());
  const char* service = r.service.c_str();
  const char* key = r.key.c_str();
  switch (r.op) {
    case SecretOp::get:
      if (!storable_names(r)) {
        reply(rec.id, R"({"ok":false,"error":"credential read failed"})");
        return;
      }
      search(r, SECRET_SEARCH_LOAD_SECRETS, &looked_up, hold(rec.id));
      return;
    case SecretOp::set: {
      if (secret.size() > kMaxSecretBytes) {
        reply(rec.id, secret_too_large(secret.size()));
        return;
      }
      if (!storable_names(r)) {
        reply(rec.id, secret_write_failed(EILSEQ));
        return;
      }
      // libsecret copies the bytes into memory of its own that it wipes.
      SecretValue* value = secret_value_new(secret.view().data(), static_cast<gssize>(secret.size()), "text/plain");
      std::string label = secret_label(r);
      secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &stored,
                                   hold(rec.id), "service", service, "key", key, nullptr);
      secret_value_unref(value);
      return;
    }
    case SecretOp::del:
      if (!storable_names(r)) {
        reply(rec.id, R"({"ok":false,"error":"credential delete failed"})");
        return;
      }
      // Ownership passes to the completion.
      search(r, SECRET_SEARCH_NONE, &checked_for_delete,
             std::make_unique<Deletion>(Deletion{std::string(rec.id), r}).release());
      return;
    case SecretOp::unknown:
      reply(rec.id, R"({"ok":false,"error":"unknown op"})");
      return;
  }
}


}  // namespace velmor
