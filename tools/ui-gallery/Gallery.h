#pragma once

// What every page of the gallery shares: the sheet its pieces sit on, and writing a picture.
// Each area of the window has its own source file with one function that writes its pictures
// into the folder it is given.

#include "engine/BrumvaleAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace gallery
{
/** Paints the component offscreen at its size and writes it as name into folder; a failure is
    counted and makes the tool exit non-zero. */
void write (juce::Component& component, const juce::File& folder, const char* name);

/** How many pictures could not be written so far. */
int failureCount();

/** Writes an image that is already painted. */
void write (const juce::Image& image, const juce::File& folder, const char* name);

/** Writes the picture, then stores it again as an 8-bit palette PNG of 128 colours without
    dithering (dither noise compresses badly and blurs small type): a quarter of the size, and
    the controls, text and gradients read the same. Kept in full colour when ImageMagick's
    convert is missing. For the large pictures of whole pages and the window. */
void writeSmall (const juce::Image& image, const juce::File& folder, const char* name);
void writeSmall (juce::Component& component, const juce::File& folder, const char* name);

/** A window-coloured sheet that the pieces of one picture sit on, with a small caption under
    each piece. */
class Sheet : public juce::Component
{
public:
    Sheet (int width, int height);

    void paint (juce::Graphics& g) override;

    void note (const juce::String& text, juce::Rectangle<int> under);

    std::vector<std::pair<juce::String, juce::Rectangle<int>>> notes;
};

/** What a page of the gallery draws with: the window's look and a main deck at its defaults. */
struct Context
{
    juce::LookAndFeel& look;
    BrumvaleAudioProcessor& deck;
};

// One function per area; each writes into its own folder (docs/ui/<area> in the committed copy).
void look (Context& context, const juce::File& folder);
void panels (Context& context, const juce::File& folder);
void grid (Context& context, const juce::File& folder);
void previews (Context& context, const juce::File& folder);
void live (Context& context, const juce::File& folder);
void window (Context& context, const juce::File& folder);
void pages (Context& context, const juce::File& folder);
} // namespace gallery
