// Paints the window's pieces in the states a user meets them in and writes small PNGs, one
// folder per area of the window:
//   ui-gallery <output folder>      (the committed gallery lives in docs/ui)

#include "tools/ui-gallery/Gallery.h"

#include "ui/controls/BvLookAndFeel.h"
#include "ui/controls/Palette.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: ui-gallery <output folder>\n";
        return 2;
    }
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    juce::ScopedJuceInitialiser_GUI gui;
    bv::useUiTypeface();
    {
        bv::BvLookAndFeel look;
        BrumvaleAudioProcessor deck;
        gallery::Context context { look, deck };
        gallery::look (context, root.getChildFile ("look"));
        gallery::panels (context, root.getChildFile ("panels"));
        gallery::grid (context, root.getChildFile ("grid"));
        gallery::previews (context, root.getChildFile ("previews"));
        gallery::live (context, root.getChildFile ("live"));
        gallery::window (context, root.getChildFile ("window"));
        gallery::pages (context, root.getChildFile ("pages"));
    }
    return gallery::failureCount() == 0 ? 0 : 1;
}
