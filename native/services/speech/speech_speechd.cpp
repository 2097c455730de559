// Speech through speech-dispatcher. One connection for the process, made
// when first needed (and again after it was lost), keeps the voice and rate
// between requests. Every call into libspeechd runs on one worker thread,
// in the order the commands came: the library's calls wait for the
// server's answers (listing espeak-ng's voices takes seconds), and it does
// not take commands from two threads at once. Each SAY gets a waiter
// thread that answers once its message has ended or was cancelled: ok true
// only when no later SAY or SAYSTOP came in between (the generation).
#include <libspeechd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "services/device_services.h"
#include "services/speech.h"
#include "services/speech/rows.h"

namespace velmor {

namespace {

// Raised on the UI thread by every SAY and SAYSTOP as it arrives.
std::atomic<std::uint32_t> g_generation{0};

// --- what libspeechd's own thread reports ---

std::mutex g_mutex;
std::condition_variable g_changed;
std::set<std::size_t> g_ended;  // messages that ended or were cancelled, until their waiter saw it
std::uint64_t g_epoch = 0;      // raised when a connection is dropped

void on_message_done(std::size_t msg_id, std::size_t, SPDNotificationType) {
  std::lock_guard lock(g_mutex);
  // Every message is a SAY's; its waiter may not be waiting yet.
  g_ended.insert(msg_id);
  g_changed.notify_all();
}

// --- the worker and what only it touches ---

class Worker {
 public:
  void post(std::function<void()> job) {
    std::lock_guard lock(m_);
    if (!started_) {
      // Lives as long as the process; nothing it holds needs an orderly end.
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
};

Worker& worker() {
  static Worker w;  // the launcher ends with _Exit, so it outlives its thread
  return w;
}

SPDConnection* g_conn = nullptr;
std::optional<std::vector<VoiceEntry>> g_voices;  // listed once per connection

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

SPDConnection* connection() {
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
  g_conn = c;
  return c;
}

// The server stopped answering: forget the connection (the next request
// connects again) and release every waiter of its messages.
void drop_connection() {
  if (!g_conn) return;
  spd_close(g_conn);
  g_conn = nullptr;
  g_voices.reset();
  std::lock_guard lock(g_mutex);
  ++g_epoch;
  g_changed.notify_all();
}

void answer_by_generation(const std::string& id, std::uint32_t generation) {
  reply(id, g_generation.load() == generation ? R"({"ok":true})" : R"({"ok":false})");
}

void wait_for_message(std::string id, std::size_t msg_id, std::uint32_t generation, std::uint64_t epoch) {
  {
    std::unique_lock lock(g_mutex);
    g_changed.wait(lock, [&] { return g_ended.count(msg_id) || g_epoch != epoch; });
    g_ended.erase(msg_id);
  }
  answer_by_generation(id, generation);
}

void speak(const std::string& id, const SayRequest& r, std::uint32_t generation) {
  SPDConnection* c = connection();
  if (!c) {
    reply(id, R"({"ok":false,"error":"speech unavailable"})");
    return;
  }
  // A later SAY or SAYSTOP came already: this one would be cut off at once.
  if (g_generation.load() != generation) {
    answer_by_generation(id, generation);
    return;
  }
  if (!r.voice.empty()) {
    if (!g_voices) g_voices = list_voices(c);
    // Only a voice of that exact name is taken; anything else keeps the
    // current voice.
    for (const auto& v : *g_voices) {
      if (v.id == r.voice) {
        spd_set_synthesis_voice(c, v.id.c_str());
        break;
      }
    }
  }
  if (auto step = rate_step(r.rate)) spd_set_voice_rate(c, dispatcher_rate(*step));
  // Whatever was being spoken is discarded.
  if (spd_cancel(c) < 0) {
    drop_connection();
    answer_by_generation(id, generation);
    return;
  }
  if (r.text.empty()) {
    answer_by_generation(id, generation);
    return;
  }
  // Message priority: queued behind other programs' speech, never cut off by it.
  int msg = spd_say(c, SPD_MESSAGE, r.text.c_str());
  if (msg < 0) {
    // A text the server refused: the generation alone decides.
    debug_log("launcher: speech-dispatcher refused a text\n");
    answer_by_generation(id, generation);
    return;
  }
  std::uint64_t epoch;
  {
    std::lock_guard lock(g_mutex);
    epoch = g_epoch;
  }
  std::thread(wait_for_message, id, static_cast<std::size_t>(msg), generation, epoch).detach();
}

}  // namespace

// --- the handlers (UI thread) ---

void on_say(Engine*, Command& rec) {
  const auto& a = rec.args<SayArgs>();
  std::uint32_t generation = ++g_generation;
  worker().post([id = std::string(a.id), r = parse_say(a.request), generation] { speak(id, r, generation); });
}

void on_saystop(Engine*, Command&) {
  ++g_generation;
  worker().post([] {
    if (g_conn && spd_cancel(g_conn) < 0) drop_connection();
  });
}

// Listed afresh each time.
void on_voices(Engine*, Command& rec) {
  worker().post([id = std::string(rec.args<VoicesArgs>().id)] {
    SPDConnection* c = connection();
    if (c) g_voices = list_voices(c);
    reply(id, voices_reply(c ? *g_voices : std::vector<VoiceEntry>{}));
  });
}


}  // namespace velmor
