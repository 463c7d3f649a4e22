// The previews: every hit display, the bass and FM scopes, the valve and its meter, and the CPU
// readout, fed from a deck's parameters through the same readers the audio thread uses, so each
// picture shows the hit the deck would play.

#include "tools/ui-gallery/Gallery.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "engine/dsp/DspCommon.h"
#include "params/ParameterIds.h"
#include "ui/controls/BassWaveDisplay.h"
#include "ui/controls/CpuMeter.h"
#include "ui/controls/FmWaveDisplay.h"
#include "ui/controls/GainReductionMeter.h"
#include "ui/controls/HatDisplay.h"
#include "ui/controls/KickLayerDisplay.h"
#include "ui/controls/Palette.h"
#include "ui/controls/SnareDisplay.h"
#include "ui/controls/ValveView.h"

#include <cmath>
#include <memory>
#include <vector>

namespace gallery
{
namespace
{
// Builds offscreen sheets of display components and hands each one to write with a file name. For
// the drum and bass pictures the code sets parameters on the shared deck, asks the deck for the
// resulting hit parameters and gives those to a new display, so set has to come before the make
// call. The FM, valve, meter and CPU pictures take plain numbers instead. place puts a display on
// its sheet and keeps it alive until the sheet is written. The deck outlives these functions, so
// kick, drums and scopes put the source parameters they step through at fixed values before they
// finish.
void set (BrumvaleAudioProcessor& deck, const juce::String& id, float plain)
{
    // getParameter gives null for an id the deck does not have, and the call then changes nothing.
    // Parameters are set on a 0 to 1 scale, so the plain value first goes through the parameter's
    // own range.
    if (auto* p = deck.apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** A dry snare sample of our own: a tuned body and a noisy rattle, 0.4 s at 48 kHz. */
bv::dsp::SampleDataPtr snareSample()
{
    auto s = std::make_shared<bv::dsp::SampleData>();
    s->sampleRate = 48000.0;
    // The length follows from the rate: 0.4 s * 48000 = 19200 samples, so the two numbers have to
    // change together.
    s->data.resize (19200);
    bv::dsp::Noise noise;
    for (size_t i = 0; i < s->data.size(); ++i)
    {
        const double t = (double) i / s->sampleRate;
        // The body fades by a factor of e every 40 ms (1 / 25 s), the noise every 83 ms, so the
        // rattle outlasts the tone. At the last sample the noise envelope is at exp (-4.8), below
        // 1 % of its start, so the sound does not end in an audible or visible step.
        s->data[i] = (float) (0.6 * std::sin (2.0 * M_PI * 190.0 * t) * std::exp (-25.0 * t)
                              + 0.5 * noise.next() * std::exp (-12.0 * t));
    }
    return s;
}

// Takes over the display and stores it in owned, because addAndMakeVisible with a reference leaves
// ownership with the caller. The vector has to live until the sheet has been written.
template <typename Display>
Display& place (Sheet& sheet, std::vector<std::unique_ptr<juce::Component>>& owned, std::unique_ptr<Display> display,
                juce::Rectangle<int> area, const juce::String& note)
{
    auto& d = *display;
    d.setBounds (area);
    sheet.addAndMakeVisible (d);
    sheet.note (note, area);
    // Only the pointer moves, not the component, so d stays valid after this line and when the
    // vector grows later.
    owned.push_back (std::move (display));
    return d;
}

void kick (Context& c, const juce::File& folder)
{
    Sheet sheet (500, 4 * 118 + 8);
    std::vector<std::unique_ptr<juce::Component>> owned;
    const char* sources[] = { "Sample (built-in kick)", "Oscillator", "Rumble", "Noise" };
    for (int type = 0; type < 4; ++type)
        for (int on = 1; on >= 0; --on)
        {
            set (c.deck, bv::layerId (0, "type"), (float) type);
            set (c.deck, bv::layerId (0, "on"), (float) on);
            auto display = std::make_unique<bv::KickLayerDisplay>();
            display->colour = bv::colours::kick;
            display->setParams (c.deck.makeKickParams().layerA, c.deck.sampleInSlot (0));
            // on counts down from 1, which puts the "on" picture at x = 10 and the "off" picture
            // at x = 255. Type 2 lands at y = 8 + 2 * 118 = 244; of the 118 px per row, 88 are
            // display and the rest is room for the note.
            const juce::Rectangle<int> area (10 + (1 - on) * 245, 8 + type * 118, 230, 88);
            place (sheet, owned, std::move (display), area, juce::String (sources[type]) + (on ? ", on" : ", off"));
        }
    // The loop ends with type 3 switched off. Layer 0 is left as an audible oscillator for
    // whatever uses this deck next.
    set (c.deck, bv::layerId (0, "type"), 1.0f);
    set (c.deck, bv::layerId (0, "on"), 1.0f);
    write (sheet, folder, "kick-layers.png");
}

void drums (Context& c, const juce::File& folder)
{
    Sheet sheet (830, 150);
    std::vector<std::unique_ptr<juce::Component>> owned;
    const char* sources[] = { "snare", "clap", "snare + clap" };
    for (int source = 0; source < 3; ++source)
    {
        set (c.deck, "snSource", (float) source);
        auto display = std::make_unique<bv::SnareDisplay>();
        display->colour = bv::colours::snare;
        display->setParams (c.deck.makeSnareParams(), nullptr);
        place (sheet, owned, std::move (display), { 10 + source * 202, 8, 192, 118 }, sources[source]);
    }
    // The loop ends on source 2, so this goes back to the plain snare; the fourth picture then
    // differs from the first only by the sample it is given.
    set (c.deck, "snSource", 0.0f);
    auto sampled = std::make_unique<bv::SnareDisplay>();
    sampled->colour = bv::colours::snare;
    sampled->setParams (c.deck.makeSnareParams(), snareSample());
    place (sheet, owned, std::move (sampled), { 616, 8, 192, 118 }, "snare sample");
    write (sheet, folder, "snare.png");

    Sheet hats (226, 150);
    for (const bool open : { false, true })
    {
        auto display = std::make_unique<bv::HatDisplay> (open);
        display->colour = open ? juce::Colour (0xffe0304f) : bv::colours::hats;
        display->caption = open ? "OPEN" : "CLOSED";
        display->setParams (c.deck.makeHatParams (open), nullptr);
        place (hats, owned, std::move (display), { 10 + (open ? 110 : 0), 8, 96, 118 }, open ? "open hat" : "closed hat");
    }
    write (hats, folder, "hats.png");
}

void scopes (Context& c, const juce::File& folder)
{
    Sheet sheet (590, 2 * 186 + 8);
    std::vector<std::unique_ptr<juce::Component>> owned;
    // The numbers are values of bassOsc, not positions in the list, so they may skip; i counts the
    // positions for the layout.
    const std::pair<int, const char*> models[] = { { 0, "saw" }, { 1, "square" }, { 5, "Reese" }, { 6, "pluck" } };
    int i = 0;
    for (const auto& [osc, name] : models)
    {
        set (c.deck, "bassOsc", (float) osc);
        auto display = std::make_unique<bv::BassWaveDisplay>();
        // getRawParameterValue holds the plain value, not the 0 to 1 one, so rounding is enough to
        // get a whole root number.
        display->setParams (c.deck.makeBassParams (120.0f), juce::roundToInt (c.deck.apvts.getRawParameterValue ("bassRoot")->load()));
        // Fills two columns row by row: the pluck, i = 3, goes to column 1, row 1, at x = 300, y =
        // 194.
        place (sheet, owned, std::move (display), { 10 + (i % 2) * 290, 8 + (i / 2) * 186, 280, 158 }, name);
        ++i;
    }
    set (c.deck, "bassOsc", 0.0f);
    write (sheet, folder, "bass.png");

    Sheet fm (590, 186);
    struct Setting
    {
        float ratio, depth, feedback;
        const char* note;
    };
    // The first depth is spelled out as a sum, 1.5 + 0.5 * 4 = 3.5, and the note repeats the
    // result as text, so both need the same edit.
    const Setting settings[] = { { 2.0f, 1.5f + 0.5f * 4.0f, 0.1f, "ratio 2, depth 3.5, feedback 0.1 (default)" },
                                 { 3.5f, 6.0f, 0.6f, "ratio 3.5, depth 6, feedback 0.6" } };
    for (int k = 0; k < 2; ++k)
    {
        auto display = std::make_unique<bv::FmWaveDisplay>();
        display->setValues (settings[k].ratio, settings[k].depth, settings[k].feedback);
        place (fm, owned, std::move (display), { 10 + k * 290, 8, 280, 150 }, settings[k].note);
    }
    write (fm, folder, "fm.png");
}

void master (const juce::File& folder)
{
    Sheet sheet (580, 2 * 278 + 8);
    std::vector<std::unique_ptr<juce::Component>> owned;
    for (int row = 0; row < 2; ++row)
    {
        const float glow = row == 0 ? 0.08f : 1.0f;
        auto normal = std::make_unique<bv::ValveView>();
        normal->setGlow (glow);
        place (sheet, owned, std::move (normal), { 10, 8 + row * 278, 340, 250 },
               row == 0 ? "glow 0.08 (compressor off)" : "glow 1.0");
        auto compact = std::make_unique<bv::ValveView>();
        compact->setCompact (true);
        compact->setGlow (glow);
        // The extra 70 px centre the 110 px compact view on the 250 px normal one beside it: (250
        // - 110) / 2.
        place (sheet, owned, std::move (compact), { 370, 8 + row * 278 + 70, 200, 110 },
               row == 0 ? "compact, glow 0.08" : "compact, glow 1.0");
    }
    write (sheet, folder, "valve.png");

    Sheet meters (3 * 306 + 4, 196);
    int i = 0;
    for (const float db : { 0.0f, 5.0f, 20.0f })
    {
        auto meter = std::make_unique<bv::GainReductionMeter>();
        meter->setReduction (db);
        place (meters, owned, std::move (meter), { 8 + i * 306, 8, 300, 160 }, juce::String (db, 0) + " dB");
        ++i;
    }
    write (meters, folder, "meter.png");

    Sheet cpu (3 * 80 + 10, 84);
    // i is shared with the meters above and stands at 3 here; without the reset the CPU meters
    // would start beyond the sheet's right edge.
    i = 0;
    for (const float load : { 0.2f, 0.6f, 0.9f })
    {
        auto meter = std::make_unique<bv::CpuMeter>();
        meter->setLoad (load);
        place (cpu, owned, std::move (meter), { 10 + i * 80, 8, 70, 52 }, juce::String (juce::roundToInt (load * 100)) + " %");
        ++i;
    }
    write (cpu, folder, "cpu.png");
}
} // namespace

void previews (Context& context, const juce::File& folder)
{
    kick (context, folder);
    drums (context, folder);
    scopes (context, folder);
    master (folder);
}
} // namespace gallery
