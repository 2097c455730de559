// AUDIOTAP through PulseAudio (PipeWire's Pulse server serves it too): a
// record stream on the default sink's monitor source, read on a thread of
// its own, sent as AUDIOTAP lines through the event writer. Start and stop
// come from the thread that reads the backend; one tap runs at a time.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "services/audio_tap.h"
#include "services/audio_tap/rows.h"
#include "services/device_services.h"

namespace velmor {

namespace {

using Clock = std::chrono::steady_clock;

// The step texts are the wire's: backends show them as they are.
constexpr const char* kNoServer = "MMDeviceEnumerator unavailable";
constexpr const char* kNoDefaultSink = "no default render device";
constexpr const char* kNoMonitor = "IAudioClient activation failed";
constexpr const char* kNoFormat = "GetMixFormat failed";
constexpr const char* kNoStream = "IAudioClient Initialize (loopback) failed";
constexpr const char* kNotStarted = "IAudioClient Start failed";

// How long connecting to the server and opening the stream may take.
constexpr auto kSetUpTime = std::chrono::seconds(5);

std::atomic<bool> g_running{false};
std::mutex g_thread_mutex;  // start, stop and shut-down may come from two threads
std::thread g_thread;

std::uint64_t tick_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDone {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamDone {
  void operator()(pa_stream* s) const {
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};
struct OperationUnref {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

// The default sink as the server describes it.
struct SinkInfo {
  std::string monitor;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool found = false;
};

class Capture {
 public:
  // nullopt once the stream runs; else the failure's message (the empty
  // text when the tap was stopped while setting up).
  std::optional<std::string> open() {
    loop_.reset(pa_mainloop_new());
    if (!loop_) return kNoServer;
    ctx_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "velmor audio tap"));
    // Never start a server of our own: a tap only observes.
    if (!ctx_ || pa_context_connect(ctx_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return kNoServer;
    if (auto r = wait_until([&] { return context_settled(); }); r) return r;
    if (pa_context_get_state(ctx_.get()) != PA_CONTEXT_READY) return kNoServer;

    std::string sink;
    bool answered = false;
    struct ServerQuery {
      std::string* sink;
      bool* answered;
    } sq{&sink, &answered};
    run(pa_context_get_server_info(
        ctx_.get(),
        [](pa_context*, const pa_server_info* i, void* d) {
          auto* q = static_cast<ServerQuery*>(d);
          if (i && i->default_sink_name) *q->sink = i->default_sink_name;
          *q->answered = true;
        },
        &sq));
    if (auto r = wait_until([&] { return answered; }); r) return r;
    if (sink.empty()) return kNoDefaultSink;

    SinkInfo info;
    answered = false;
    struct SinkQuery {
      SinkInfo* info;
      bool* answered;
    } kq{&info, &answered};
    run(pa_context_get_sink_info_by_name(
        ctx_.get(), sink.c_str(),
        [](pa_context*, const pa_sink_info* i, int eol, void* d) {
          auto* q = static_cast<SinkQuery*>(d);
          if (i && i->monitor_source_name) {
            q->info->monitor = i->monitor_source_name;
            q->info->spec = i->sample_spec;
            q->info->map = i->channel_map;
            q->info->found = true;
          }
          if (eol) *q->answered = true;
        },
        &kq));
    if (auto r = wait_until([&] { return answered; }); r) return r;
    if (!info.found || info.monitor.empty()) return kNoMonitor;
    if (!pa_sample_spec_valid(&info.spec)) return kNoFormat;

    // The sink's own rate and channels, as floats: the server converts.
    rate_ = static_cast<int>(info.spec.rate);
    channels_ = info.spec.channels;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, info.spec.rate, info.spec.channels};
    const pa_channel_map* map = pa_channel_map_valid(&info.map) ? &info.map : nullptr;
    stream_.reset(pa_stream_new(ctx_.get(), "system audio tap", &spec, map));
    if (!stream_) return kNoStream;
    // Small fragments, so data arrives every few milliseconds.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_.get(), info.monitor.c_str(), &attr, flags) < 0) return kNoStream;
    if (auto r = wait_until([&] { return stream_settled(); }); r) return r;
    if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return kNotStarted;
    return std::nullopt;
  }

  int rate() const { return rate_; }
  int channels() const { return channels_; }

  // Waits up to `wait_ms` for audio, then moves what arrived into `out`.
  void pump(int wait_ms, std::vector<std::int16_t>& out) {
    if (pa_mainloop_prepare(loop_.get(), wait_ms * 1000) >= 0 && pa_mainloop_poll(loop_.get()) >= 0)
      pa_mainloop_dispatch(loop_.get());
    if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return;
    while (pa_stream_readable_size(stream_.get()) > 0) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(stream_.get(), &data, &n) < 0 || n == 0) break;
      // A hole in the stream (no data, a size) reads as silence.
      append_s16(data, n / sizeof(float), SampleFormat{4, true}, out);
      pa_stream_drop(stream_.get());
    }
  }

 private:
  bool context_settled() {
    auto s = pa_context_get_state(ctx_.get());
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  }
  bool stream_settled() {
    auto s = pa_stream_get_state(stream_.get());
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  }
  void run(pa_operation* op) { op_.reset(op); }

  // Runs the loop until `done`; the empty text when the tap was stopped
  // meanwhile, a failure text on time-out or a lost server, else nullopt.
  template <class F>
  std::optional<std::string> wait_until(F done) {
    auto deadline = Clock::now() + kSetUpTime;
    while (!done()) {
      if (!g_running.load()) return std::string();
      if (Clock::now() > deadline) return kNoServer;
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_.get()))) return kNoServer;
      if (pa_mainloop_prepare(loop_.get(), 10000) >= 0 && pa_mainloop_poll(loop_.get()) >= 0)
        pa_mainloop_dispatch(loop_.get());
    }
    return std::nullopt;
  }

  // Declared in release order: stream, operation and context go before
  // the loop they run on.
  std::unique_ptr<pa_mainloop, MainloopFree> loop_;
  std::unique_ptr<pa_context, ContextDone> ctx_;
  std::unique_ptr<pa_operation, OperationUnref> op_;
  std::unique_ptr<pa_stream, StreamDone> stream_;
  int rate_ = 48000;
  int channels_ = 2;
};

void tap(std::string id, int requested_interval) {
  Capture capture;
  if (auto failure = capture.open()) {
    if (failure->empty()) return;  // stopped while setting up: no message
    g_running.store(false);
    reply(id, audio_tap_failed(*failure));
    return;
  }
  int interval = tap_interval_ms(requested_interval);
  int rate = capture.rate() > 0 ? capture.rate() : 48000;
  int channels = capture.channels() > 0 ? capture.channels() : 2;
  reply(id, audio_tap_started(rate, channels));
  std::vector<std::int16_t> samples;
  auto last = Clock::now();
  while (g_running.load()) {
    capture.pump(10, samples);
    auto now = Clock::now();
    if (now - last < std::chrono::milliseconds(interval)) continue;
    // Nothing played (a suspended sink sends nothing): one interval of silence.
    if (samples.empty()) samples.assign(silent_frames(rate, interval) * static_cast<std::size_t>(channels), 0);
    send_event(audio_tap_event(samples, rate, channels, tick_ms()));
    samples.clear();
    last = now;
  }
}

void stop_locked() {
  g_running.store(false);
  if (g_thread.joinable()) g_thread.join();
}

}  // namespace

void on_audio_tap(Engine*, Command& record) {
  const auto& a = record.args<AudioTapArgs>();
  // Only the system output can be tapped; other scopes are refused at once
  // and leave a running tap alone.
  if (a.scope != "system" && a.scope != "app") {
    reply(a.id, R"({"ok":false,"code":"unsupported","message":"unknown audioTap scope"})");
    return;
  }
  std::lock_guard lock(g_thread_mutex);
  stop_locked();
  g_running.store(true);
  g_thread = std::thread(tap, std::string(a.id), a.interval);
}

void on_audio_tap_stop(Engine*, Command&) { stop_audio_tap(); }

void stop_audio_tap() {
  std::lock_guard lock(g_thread_mutex);
  stop_locked();
}

}  // namespace velmor
