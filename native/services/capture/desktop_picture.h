// Where one screen lies in a picture of the whole desktop, as the
// screenshot portal takes it: the screens' pixel layout laid onto the
// picture (a compositor may take it at another scale than GDK's layout).
//
// Pure: no GTK here.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "system/screens.h"

namespace velmor {

// The rectangle of screen `n` inside a picture of `width` x `height`
// pixels, clipped to the picture; nothing for an empty picture, a screen
// outside the list or one that lies wholly outside the picture.
std::optional<PixelRect> screen_in_desktop_picture(int width, int height, const std::vector<Screen>& screens,
                                                   std::size_t n);

}  // namespace velmor
