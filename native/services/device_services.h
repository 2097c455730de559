// The desktop services that reach the user's devices and stores: secret
// store, speech, screen capture and thumbnails, drag-out, verification and
// permissions, the system audio tap. Their commands are families of their
// own (see launcher/families.h); what is left here is for shut-down.
#pragma once

namespace velmor {

// Ends a running audio tap and waits for its thread (shut-down).
void stop_audio_tap();

}  // namespace velmor
