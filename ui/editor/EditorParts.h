#pragma once

// The widgets and panels the window is assembled from, and what the page builders share.

#include "ui/controls/BassWaveDisplay.h"
#include "ui/controls/CpuMeter.h"
#include "ui/controls/FmWaveDisplay.h"
#include "ui/controls/GainReductionMeter.h"
#include "ui/controls/HatDisplay.h"
#include "ui/controls/KickLayerDisplay.h"
#include "ui/controls/SnareDisplay.h"
#include "ui/controls/ValveView.h"
#include "ui/panels/LearnOverlay.h"
#include "ui/panels/LivePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
/** The wait cursor for the life of the object: the message thread is busy decoding or slicing a
    long sample. */
struct ScopedWaitCursor
{
    ScopedWaitCursor() { juce::MouseCursor::showWaitCursor(); }
    ~ScopedWaitCursor() { juce::MouseCursor::hideWaitCursor(); }
    ScopedWaitCursor (const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator= (const ScopedWaitCursor&) = delete;
};
} // namespace bv
