#pragma once
// The text layer's set-up done ahead: a thread's first text finds its
// fonts, fontconfig's configuration and their metrics (tens of milliseconds,
// most of them waiting) already loaded, because a thread of their own made
// them while the thread did other work (the program's start: the display,
// the skin).
#include <string_view>
#include <vector>

#include "platform/gfx/Gdi.h"

namespace platform {

// Begins making the calling thread's text context on a thread of its own;
// the calling thread's first text takes it, waiting for what is still under
// way. Once per process; later calls do nothing.
void PrepareTextAhead();
// Stops the work ahead after the font under way and waits for it, for a
// process that ends before the thread took its context: the work uses what
// the end of the process destroys. The thread's first text then makes its
// own.
void EndTextAhead();
// Loads these fonts (as CreateFontIndirectW takes them) in the context
// being made ahead, for the thread that asked for it; from any thread. Does
// nothing once that thread has taken its context, or when none is made.
// `sample`, the text the first windows show, is laid out and drawn in each
// font, so the glyphs they need are ready; a short one of Latin letters,
// digits and Chinese when none is given.
void PrepareFontsAhead(const std::vector<LOGFONTW>& fonts, std::u16string_view sample = {});

}  // namespace platform
