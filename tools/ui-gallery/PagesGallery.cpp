// The sound pages of the window, cropped to the page: the Kick page with its layers on each of
// the four sources, the Bass page in each oscillator mode, the Snare / Hats page with the
// synthesized drums and with all three drums playing loaded samples, the FM, Sample, Effects and
// Master pages, and the gear's popup and the MIDI learn overlay over the window. Stored as
// palette PNGs (see writeSmall).

#include "tools/ui-gallery/Gallery.h"

#include "params/ParameterIds.h"
#include "ui/controls/Snapshot.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <cmath>

namespace gallery
{
namespace
{
void set (BrumvaleAudioProcessor& deck, const juce::String& id, float plain)
{
    if (auto* p = deck.apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** Writes `audio` as a 16-bit WAV at 44.1 kHz. */
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int) audio.getNumChannels(), 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

/** A short drum-like hit (a falling sine over decaying noise) as a 16-bit WAV. */
juce::File writeHit (const juce::File& dir, const char* name, double startHz, double seconds)
{
    const double rate = 44100.0;
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (1, n);
    juce::Random noise (7);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        phase += (startHz * std::exp (-t * 20.0) + 60.0) / rate;
        const auto env = std::exp (-t * 6.0 / seconds);
        buffer.setSample (0, i, (float) (env * (0.5 * std::sin (juce::MathConstants<double>::twoPi * phase)
                                                + 0.3 * (noise.nextFloat() * 2.0f - 1.0f))));
    }
    return writeWav (dir.getChildFile (name), buffer);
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
    return writeWav (folder.getChildFile ("gallery-loop.wav"), audio);
}

/** The page area of the window (below the tabs, above the strip), or the part of it given in
    window coordinates. Opaque pixels only: the page has no transparency. */
void writePage (BrumvaleAudioProcessorEditor& editor, const juce::File& folder, const char* name,
                juce::Rectangle<int> area = { 10, 104, 1160, 372 })
{
    editor.timerCallback();
    const auto image = bv::snapshot::render (editor);
    writeSmall (image.getClippedImage (area).convertedToFormat (juce::Image::RGB), folder, name);
}
} // namespace

void pages (Context& context, const juce::File& folder)
{
    auto& deck = context.deck;
    BrumvaleAudioProcessorEditor editor (deck);
    editor.random.setSeed (1906);

    // Kick: layer A and layer B on two sources each picture, so both layer colours show.
    editor.showPage (0);
    set (deck, bv::layerId (0, "type"), 1.0f);
    set (deck, bv::layerId (1, "type"), 0.0f);
    writePage (editor, folder, "kick-a-oscillator-b-sample.png");
    set (deck, bv::layerId (0, "type"), 3.0f);
    set (deck, bv::layerId (1, "type"), 2.0f);
    writePage (editor, folder, "kick-a-noise-b-rumble.png", { 10, 104, 1160, 256 }); // the knob grids
    set (deck, bv::layerId (0, "type"), 1.0f);
    set (deck, bv::layerId (1, "type"), 2.0f);

    // Bass: the whole page on Saw, then the oscillator row of every other mode on one sheet
    // (the mode knobs' captions, the hidden knobs and the wobble rate are all that changes).
    editor.showPage (1);
    set (deck, "bassOsc", 0.0f);
    writePage (editor, folder, "bass-saw.png");

    static constexpr std::array<const char*, 6> modes { "Square", "Pulse", "Triangle", "Wobble", "Reese", "Pluck" };
    const juce::Rectangle<int> oscRow { 10, 104 + 30, 470, 92 }; // the page's top row in window coordinates
    struct Picture : Sheet
    {
        using Sheet::Sheet;
        void paint (juce::Graphics& g) override
        {
            Sheet::paint (g);
            for (const auto& [image, at] : rows)
                g.drawImageAt (image, at.x, at.y);
        }
        std::vector<std::pair<juce::Image, juce::Point<int>>> rows;
    } sheet (oscRow.getWidth() + 20, (int) modes.size() * (oscRow.getHeight() + 24) + 10);
    for (size_t m = 0; m < modes.size(); ++m)
    {
        set (deck, "bassOsc", (float) m + 1.0f);
        editor.timerCallback();
        const juce::Point<int> at { 10, 10 + (int) m * (oscRow.getHeight() + 24) };
        sheet.rows.push_back ({ bv::snapshot::render (editor).getClippedImage (oscRow).convertedToFormat (juce::Image::RGB), at });
        sheet.note (juce::String (m + 1) + " " + modes[m], { at.x, at.y, oscRow.getWidth(), oscRow.getHeight() });
    }
    writeSmall (sheet, folder, "bass-other-modes.png");
    set (deck, "bassOsc", 0.0f);

    // Snare / Hats: synthesized, then every drum on a loaded sample.
    editor.showPage (2);
    writePage (editor, folder, "snare-hats-synth.png");

    const auto temp = juce::File::createTempFile ("gallery-samples");
    temp.createDirectory();
    deck.loadSample (2, writeHit (temp, "Snare Crack.wav", 400.0, 0.3));
    deck.loadSample (3, writeHit (temp, "Tight Hat.wav", 3000.0, 0.08));
    deck.loadSample (4, writeHit (temp, "Open Hat Long.wav", 3000.0, 0.6));
    set (deck, "snSmp", 1.0f);
    set (deck, "chSmp", 1.0f);
    set (deck, "ohSmp", 1.0f);
    writePage (editor, folder, "snare-hats-samples.png");

    // Back to the synthesized drums for whatever the gallery paints next.
    set (deck, "snSmp", 0.0f);
    set (deck, "chSmp", 0.0f);
    set (deck, "ohSmp", 0.0f);
    for (int slot = 2; slot <= 4; ++slot)
        deck.resetSampleToDefault (slot);

    // FM at a low and a high ratio.
    editor.showPage (3);
    set (deck, "fmRatio", 1.0f);
    set (deck, "fmIndex", 2.0f);
    set (deck, "fmFeedback", 0.1f);
    writePage (editor, folder, "fm-ratio-1.png");
    set (deck, "fmRatio", 6.0f);
    set (deck, "fmIndex", 4.0f);
    set (deck, "fmFeedback", 0.35f);
    writePage (editor, folder, "fm-ratio-5.png");

    // The slicer, empty and with a loop cut into eight with the second slice selected.
    editor.showPage (4);
    deck.clearSlicerSample();
    writePage (editor, folder, "sample-empty.png");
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
    set (deck, "compOn", 1.0f);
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
}
} // namespace gallery
