// SECRET through libsecret: one item per service and key in the default
// collection, under the launcher's own schema. Calls are asynchronous, so a
// slow or prompting Secret Service never stalls the windows.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "services/device_services.h"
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

void looked_up(GObject*, GAsyncResult* result, gpointer data) {
  Pending id = take(data);
  GErrorOut err;
  SecretValue* value = secret_password_lookup_binary_finish(result, &err);
  if (err) {
    // The error text may name the item, never its value.
    debug_log("launcher: secret lookup failed: %s\n", err.message());
    reply(*id, R"({"ok":false,"error":"credential read failed"})");
    return;
  }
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

void on_secret(Engine*, Command& rec) {
  WipedText secret(rec.text.size());
  SecretRequest r = parse_secret_request(rec.text, secret);
  // The line held the secret too.
  wipe(const_cast<char*>(rec.text.data()), rec.text.size());
  const char* service = r.service.c_str();
  const char* key = r.key.c_str();
  switch (r.op) {
    case SecretOp::get:
      secret_password_lookup(schema(), nullptr, &looked_up, hold(rec.id), "service", service, "key", key, nullptr);
      return;
    case SecretOp::set: {
      if (secret.size() > kMaxSecretBytes) {
        reply(rec.id, secret_too_large(secret.size()));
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
      secret_password_clear(schema(), nullptr, &cleared, hold(rec.id), "service", service, "key", key, nullptr);
      return;
    case SecretOp::unknown:
      reply(rec.id, R"({"ok":false,"error":"unknown op"})");
      return;
  }
}

}  // namespace

void register_secret_store() { set_handler(Cmd::secret, &on_secret); }

}  // namespace velmor
