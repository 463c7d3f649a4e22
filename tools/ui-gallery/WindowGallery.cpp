// The whole window, one picture per page (the sound pages hold what their builders have put on
// them), the Live page with either deck as the strip's target, and a generated pattern playing
// so the strip shows a busy grid with its playhead. Whole-window pictures are large, so each is
// stored with a palette of 128 colours (through ImageMagick's convert when it is installed).

#include "tools/ui-gallery/Gallery.h"

#include "ui/controls/Snapshot.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <iostream>

namespace gallery
{
namespace
{

/** The window down to `height` px: the strip is the same on every page, so most pictures keep
    only the top bar, the tabs and the page. */
void writeTop (BrumvaleAudioProcessorEditor& editor, const juce::File& folder, const char* name, int height)
{
    const auto image = bv::snapshot::render (editor);
    writeSmall (image.getClippedImage ({ 0, 0, image.getWidth(), height }), folder, name);
}
} // namespace

void window (Context& context, const juce::File& folder)
{
    auto& deck = context.deck;
    BrumvaleAudioProcessorEditor editor (deck);

    // A fixed pattern to look at: House, slot 1, playing at step 6.
    editor.random.setSeed (20240611);
    editor.genreBox.setSelectedId (2, juce::dontSendNotification);
    editor.generate (false);
    deck.isPlaying = true;
    deck.playingStep = 6;
    deck.playingPattern = 0;

    static constexpr std::array<const char*, 8> names { "page-0-kick.png",    "page-1-bass.png",
                                                        "page-2-snare-hats.png", "page-3-fm.png",
                                                        "page-4-sample.png",  "page-5-effects.png",
                                                        "page-6-master.png",  "page-7-live-deck-a.png" };
    for (int i = 0; i < 8; ++i)
    {
        editor.showPage (i);
        editor.timerCallback();
        if (i == 0)
            writeSmall (editor, folder, names[(size_t) i]);
        else
            writeTop (editor, folder, names[(size_t) i], 482);
    }

    editor.chooseDeck (1);
    editor.timerCallback();
    writeSmall (editor, folder, "page-7-live-deck-b.png");

    // The warning badge over the tabs when deck A cannot be heard.
    editor.showPage (0);
    deck.deckAFadedOut = true;
    editor.timerCallback();
    writeTop (editor, folder, "badge-deck-a-silent.png", 104);
    deck.deckAFadedOut = false;
    deck.isPlaying = false;
    deck.playingStep = -1;
}
} // namespace gallery
