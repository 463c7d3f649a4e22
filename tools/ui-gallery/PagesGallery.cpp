// The FM, Sample, Effects and Master pages in the real window, the gear's popup and the MIDI
// learn overlay over it. The pictures are reduced to 256 colours (the window's flat panels and
// glows need no more), which keeps the folder small.

#include "tools/ui-gallery/Gallery.h"

#include "ui/controls/Snapshot.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <cmath>

namespace gallery
{
namespace
{
void setPlain (BrumvaleAudioProcessor& deck, const char* id, float plain)
{
    if (auto* p = deck.apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** A two-second drum loop to slice: eight hits (a low thump on the beats, noisy hits between). */
juce::File writeLoop (const juce::File& folder)
{
    constexpr double rate = 44100.0;
    constexpr int frames = 88200;
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    juce::Random noise (7);
    for (int hit = 0; hit < 8; ++hit)
    {
        const int start = hit * frames / 8 + (hit % 3) * 900;
        const bool low = hit % 2 == 0;
        for (int i = 0; start + i < frames && i < 9000; ++i)
        {
            const auto t = (double) i / rate;
            const auto env = (float) std::exp (-t * (low ? 18.0 : 45.0));
            const auto v = low ? (float) std::sin (2.0 * juce::MathConstants<double>::pi * (55.0 + 90.0 * std::exp (-t * 30.0)) * t)
                               : noise.nextFloat() * 2.0f - 1.0f;
            audio.setSample (0, start + i, 0.8f * env * v);
            audio.setSample (1, start + i, 0.7f * env * v);
        }
    }
    auto file = folder.getChildFile ("gallery-loop.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

/** The page area of the window (the tabs above and the strip below are the same everywhere). */
void writePage (BrumvaleAudioProcessorEditor& editor, const juce::File& folder, const char* name,
                juce::Rectangle<int> area = { 10, 104, 1160, 372 })
{
    editor.timerCallback();
    const auto image = bv::snapshot::render (editor);
    write (image.getClippedImage (area), folder, name);
}
/** Every PNG of the folder in 256 colours, in place, with ImageMagick when it is installed
    (the full-colour pictures stay otherwise). */
void quantise (const juce::File& folder)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.png"))
    {
        juce::ChildProcess convert;
        const auto path = file.getFullPathName();
        if (! convert.start (juce::StringArray { "convert", path, "+dither", "-colors", "256", "-define", "png:compression-level=9", "PNG8:" + path }))
            return;
        convert.waitForProcessToFinish (60000);
    }
}
} // namespace

void pages (Context& context, const juce::File& folder)
{
    auto& deck = context.deck;
    BrumvaleAudioProcessorEditor editor (deck);
    editor.random.setSeed (1906);

    // FM at a low and a high ratio.
    editor.showPage (3);
    setPlain (deck, "fmRatio", 1.0f);
    setPlain (deck, "fmIndex", 2.0f);
    setPlain (deck, "fmFeedback", 0.1f);
    writePage (editor, folder, "fm-ratio-1.png");
    setPlain (deck, "fmRatio", 6.0f);
    setPlain (deck, "fmIndex", 4.0f);
    setPlain (deck, "fmFeedback", 0.35f);
    writePage (editor, folder, "fm-ratio-5.png");

    // The slicer, empty and with a loop cut into eight with the second slice selected.
    editor.showPage (4);
    deck.clearSlicerSample();
    writePage (editor, folder, "sample-empty.png");
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vantoria-gallery");
    temp.createDirectory();
    const auto loop = writeLoop (temp);
    if (editor.loadSlicerFile (loop))
    {
        editor.timerCallback();
        editor.divideBox.setSelectedId (3, juce::sendNotificationSync);
        editor.timerCallback();
        editor.slicerView.selectedSlice = 1;
        deck.playingSlice = 1;
        deck.playingSlicePosition = 88200 / 8 + 3000;
        writePage (editor, folder, "sample-eight-slices.png");
        deck.playingSlice = -1;
        deck.playingSlicePosition = -1;
    }
    temp.deleteRecursively();

    // The mixer and the effects.
    editor.showPage (5);
    writePage (editor, folder, "effects.png");

    // The compressor pulling 7 dB, the limiter 2.4 dB.
    editor.showPage (6);
    setPlain (deck, "compOn", 1.0f);
    deck.tubeCompressor.gainReductionDb = 7.0f;
    deck.limiter.gainReductionDb = 2.4f;
    writePage (editor, folder, "master-compressing.png");
    deck.tubeCompressor.gainReductionDb = 0.0f;
    deck.limiter.gainReductionDb = 0.0f;

    // The gear's popup over the window.
    editor.showPage (0);
    editor.showSettings();
    writePage (editor, folder, "gear-popup.png", { 560, 0, 620, 600 });
    editor.closeSettings();

    // MIDI learn over the whole window on the Master page: two controls mapped, one armed.
    editor.showPage (6);
    deck.mappings = { { false, 1, 20, "compThresh", 0, 0.0f }, { false, 1, 21, "compRatio", 0, 0.0f } };
    deck.rebuildMidiLookup();
    editor.setLearnMode (true);
    deck.beginMidiLearn ("limCeiling", 0, 0.0f);
    writePage (editor, folder, "learn-overlay.png", editor.getLocalBounds());
    editor.setLearnMode (false);
    deck.mappings.clear();
    deck.rebuildMidiLookup();

    quantise (folder);
}
} // namespace gallery
