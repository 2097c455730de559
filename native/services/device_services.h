// The desktop services that reach the user's devices and stores: secret
// store, speech, screen capture and thumbnails, drag-out, verification and
// permissions, the system audio tap. Each registers its command handlers
// here at start-up (the audio tap names its handlers in its rows).
#pragma once

namespace velmor {

// Every handler below; called once before the backend's commands are read.
void register_device_services();

void register_capture();        // capture_gtk.cpp

// Ends a running audio tap and waits for its thread (shut-down).
void stop_audio_tap();

}  // namespace velmor
