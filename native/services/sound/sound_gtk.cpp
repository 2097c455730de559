// SOUND: event sounds and sound files through libcanberra (the desktop's
// sound theme, played by the sound server), the display's beep otherwise.
#include <canberra-gtk.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <string>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "services/services_glue.h"
#include "services/system_services.h"
#include "services/sound/rows.h"

namespace velmor {

namespace {

bool is_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Playback is asynchronous: the answer says whether it could start.
bool play(const std::string& target) {
  ca_context* ctx = ca_gtk_context_get();
  if (!ctx) return false;
  if (!is_file(target)) return play_event_sound(event_sound_name(target));
  int rc = ca_context_play(ctx, 0, CA_PROP_MEDIA_FILENAME, target.c_str(), nullptr);
  if (rc != CA_SUCCESS) debug_log("launcher: cannot play %s: %s\n", target.c_str(), ca_strerror(rc));
  return rc == CA_SUCCESS;
}

}  // namespace

bool play_event_sound(const std::string& name) {
  ca_context* ctx = ca_gtk_context_get();
  return ctx && ca_context_play(ctx, 0, CA_PROP_EVENT_ID, name.c_str(), nullptr) == CA_SUCCESS;
}

void on_sound(Engine*, Command& record) {
  const auto& args = record.args<SoundArgs>();
  std::string target = unescaped(args.name);
  bool ok = true;
  if (target.empty()) {
    gdk_display_beep(gdk_display_get_default());
  } else {
    ok = play(target);
  }
  reply(args.id, ok ? kOk : kNotOk);
}

}  // namespace velmor
