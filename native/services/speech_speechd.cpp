// Speech through speech-dispatcher: one connection for the process, made
// at the first request that needs it (and again after it was lost), the
// voice and rate kept on it between requests. Each SAY gets a waiter
// thread that answers once its message has ended or was cancelled: ok true
// only when no later SAY or SAYSTOP came in between (the generation).
#include <libspeechd.h>

#include <atomic>
#include <future>
#include <memory>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "services/device_services.h"
#include "services/speech.h"

namespace velmor {

namespace {

std::atomic<std::uint32_t> g_generation{0};

// The connection and what its listener thread reports. The callbacks run
// on libspeechd's own thread.
std::mutex g_mutex;
std::condition_variable g_changed;
// UI thread only. Shared with the threads that list voices, so a dropped
// connection is closed only once they are done with it.
std::shared_ptr<SPDConnection> g_conn;
// Listing the voices takes seconds with some synthesizers (espeak-ng has
// a voice per language and variant): listed once per connection, in the
// background, for SAY to pick voices from.
std::shared_future<std::vector<VoiceEntry>> g_voice_list;
std::set<std::size_t> g_ended;    // messages that ended or were cancelled, until their waiter saw it
std::uint64_t g_epoch = 0;        // raised when a connection is dropped

void on_message_done(std::size_t msg_id, std::size_t, SPDNotificationType) {
  std::lock_guard lock(g_mutex);
  // Every message is a SAY's; its waiter may not be waiting yet.
  g_ended.insert(msg_id);
  g_changed.notify_all();
}

std::vector<VoiceEntry> list_voices(SPDConnection* c) {
  std::vector<VoiceEntry> out;
  if (SPDVoice** voices = spd_list_synthesis_voices(c)) {
    for (SPDVoice** v = voices; *v; ++v) {
      std::string name = (*v)->name ? (*v)->name : "";
      out.push_back({name, name, (*v)->language ? (*v)->language : ""});
    }
    free_spd_voices(voices);
  }
  return out;
}

std::shared_ptr<SPDConnection> connection() {
  if (g_conn) return g_conn;
  char* error = nullptr;
  // The address from the environment (SPEECHD_ADDRESS) or the default one,
  // with the server started on demand as every speech-dispatcher client does.
  SPDConnection* c = spd_open2("velmor", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
  if (!c) {
    debug_log("launcher: speech-dispatcher: %s\n", error ? error : "no connection");
    std::free(error);
    return nullptr;
  }
  std::free(error);
  c->callback_end = &on_message_done;
  c->callback_cancel = &on_message_done;
  spd_set_notification_on(c, SPD_END);
  spd_set_notification_on(c, SPD_CANCEL);
  // Texts are spoken as they are, never read as markup.
  spd_set_data_mode(c, SPD_DATA_TEXT);
  g_conn = std::shared_ptr<SPDConnection>(c, &spd_close);
  g_voice_list = std::async(std::launch::async, [conn = g_conn] { return list_voices(conn.get()); }).share();
  return g_conn;
}

// The connection stopped answering: forget it (the next request connects
// again) and release every waiter of its messages.
void drop_connection() {
  if (!g_conn) return;
  g_conn.reset();
  g_voice_list = {};
  std::lock_guard lock(g_mutex);
  ++g_epoch;
  g_changed.notify_all();
}

void answer_by_generation(const std::string& id, std::uint32_t generation) {
  reply(id, g_generation.load() == generation ? R"({"ok":true})" : R"({"ok":false})");
}

// The waiter of one SAY.
void wait_for_message(std::string id, std::size_t msg_id, std::uint32_t generation, std::uint64_t epoch) {
  {
    std::unique_lock lock(g_mutex);
    g_changed.wait(lock, [&] { return g_ended.count(msg_id) || g_epoch != epoch; });
    g_ended.erase(msg_id);
  }
  answer_by_generation(id, generation);
}

void on_say(Engine*, Command& rec) {
  SayRequest r = parse_say(rec.text);
  std::shared_ptr<SPDConnection> conn = connection();
  if (!conn) {
    reply(rec.id, R"({"ok":false,"error":"speech unavailable"})");
    return;
  }
  SPDConnection* c = conn.get();
  if (!r.voice.empty()) {
    // Only a voice of that exact name is taken; anything else keeps the
    // current voice.
    for (const auto& v : g_voice_list.get()) {
      if (v.id == r.voice) {
        spd_set_synthesis_voice(c, v.id.c_str());
        break;
      }
    }
  }
  if (auto step = rate_step(r.rate)) spd_set_voice_rate(c, dispatcher_rate(*step));

  std::uint32_t generation = ++g_generation;
  // Whatever was being spoken is discarded.
  spd_cancel(c);
  if (r.text.empty()) {
    answer_by_generation(std::string(rec.id), generation);
    return;
  }
  // Message priority: queued behind other programs' speech, never cut off by it.
  int msg = spd_say(c, SPD_MESSAGE, r.text.c_str());
  if (msg < 0) {
    // Refused (text the server cannot take) or the server is gone: the
    // generation alone decides, and a lost server is connected anew next time.
    debug_log("launcher: speech-dispatcher refused a text\n");
    if (spd_cancel(c) < 0) drop_connection();
    answer_by_generation(std::string(rec.id), generation);
    return;
  }
  std::uint64_t epoch;
  {
    std::lock_guard lock(g_mutex);
    epoch = g_epoch;
  }
  std::thread(wait_for_message, std::string(rec.id), static_cast<std::size_t>(msg), generation, epoch).detach();
}

void on_saystop(Engine*, Command&) {
  ++g_generation;
  if (g_conn && spd_cancel(g_conn.get()) < 0) drop_connection();
}

// Listed afresh each time, on a thread of its own: the windows go on.
void on_voices(Engine*, Command& rec) {
  std::shared_ptr<SPDConnection> conn = connection();
  if (!conn) {
    reply(rec.id, voices_reply({}));
    return;
  }
  std::thread([conn, id = std::string(rec.id)] { reply(id, voices_reply(list_voices(conn.get()))); }).detach();
}

}  // namespace

void register_speech() {
  set_handler(Cmd::say, &on_say);
  set_handler(Cmd::saystop, &on_saystop);
  set_handler(Cmd::voices, &on_voices);
}

}  // namespace velmor
