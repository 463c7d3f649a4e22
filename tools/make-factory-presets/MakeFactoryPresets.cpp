// Authors the ten factory presets. Each preset is built on a real deck: its sound is set through
// the deck's parameters, its eight pattern slots are made by the genre pattern generator (one
// motif per preset, the energy rising over the slots, fills in slots 4 and 8) and then shaped to
// the preset's character (four-on-the-floor kicks, off-beat open hats, hat rolls, busy FM or
// acid bass lines), and the deck's own createPreset writes the document. Deterministic: the
// same program writes the same files.
//
//   make-factory-presets <folder>   writes "01 Warehouse Techno.vtpreset" ... into the folder
//   make-factory-presets --list     prints every parameter with its range and default
//   make-factory-presets --state PRESET BLOB
//                                   writes the state blob of a main deck with PRESET applied,
//                                   for vantoria-render --state
//   make-factory-presets --level WAV MIN_RMS
//                                   prints the RMS of a rendered file; fails below MIN_RMS or on a
//                                   sample that is not finite

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "engine/BrumvaleAudioProcessor.h"
#include "params/ParameterIds.h"
#include "params/PatternGenerator.h"
#include "params/Tracks.h"
#include "state/PresetLibrary.h"

namespace
{

// Turns a table of preset descriptions into files, with small helper modes to list parameters,
// write a deck state and measure a rendered WAV. For each table entry, writePreset makes a new
// deck, sets its parameters, then fills each slot in a fixed order: generatePattern, the entry's
// own shape function, and common() as the last word. The shaping helpers edit one slot of the bank
// in place and build on what earlier steps left there, so their order within a shape matters.
// Random choices in a preset come from one seeded generator, so an extra draw changes everything
// drawn after it. The mode functions return the process exit code.
enum Track
{
    kick = 0,
    bass = 1,
    snare = 2,
    chh = 3,
    ohh = 4,
    fm = 5,
    smp = 6
};

// One row of the table: the sound as parameter values and the rhythm as a genre, a seed and a
// function that edits the generated slots.
struct FactoryPreset
{
    const char* fileName;
    const char* name;
    bv::Genre genre;
    // Used twice: as the motif seed shared by all slots, and to start the random generator that
    // runs on from slot to slot.
    uint32_t seed;
    std::map<juce::String, float> sound;             // plain values; every other parameter keeps its default
    std::function<void (bv::PatternBank&, int slot, juce::Random&)> shape; // character of each slot
};

//==============================================================================
// Pattern shaping helpers (slot 0..7).

bv::Step hit (int velocity, bool accent = false, int repeat = 1)
{
    // Note, slide and length keep the defaults of Step; the melodic helpers set them on the
    // returned step.
    bv::Step s;
    s.on = true;
    s.accent = accent;
    s.velocity = velocity;
    s.repeat = repeat;
    return s;
}

// Empties the 16 steps of one track in one slot and leaves the other tracks alone.
void clearTrack (bv::PatternBank& bank, int slot, int track)
{
    for (int step = 0; step < 16; ++step)
        bank.setWord (slot, track, step, bv::emptyStepWord);
}

// Writes steps 0, 4, 8 and 12, the first one louder and accented. The track is not cleared, so
// generated kicks on other steps remain.
void fourOnTheFloor (bv::PatternBank& bank, int slot)
{
    for (int step = 0; step < 16; step += 4)
        bank.set (slot, kick, step, hit (step == 0 ? 118 : 110, step == 0));
}

// Open hats on steps 2, 6, 10 and 14 only: the generated ones are cleared first.
void offBeatOpenHats (bv::PatternBank& bank, int slot)
{
    clearTrack (bank, slot, ohh);
    for (int step = 2; step < 16; step += 4)
    {
        bank.set (slot, ohh, step, hit (92));
        bank.setWord (slot, chh, step, bv::emptyStepWord); // the open hat takes the step
    }
}

// Counts the steps that are on, from 0 to 16; thinNotes uses it as its stop condition and common()
// to find a slot without a kick.
int countOn (const bv::PatternBank& bank, int slot, int track)
{
    int n = 0;
    for (int step = 0; step < 16; ++step)
        n += bank.get (slot, track, step).on ? 1 : 0;
    return n;
}

// Closed hats on every step but `gaps`, velocities alternating, with rolls (repeats) on some.
void hatCarpet (bv::PatternBank& bank, int slot, juce::Random& random, float rollChance, int maxRepeat,
                std::initializer_list<int> gaps = {})
{
    // Writes or clears the closed hat on all 16 steps, so nothing of the generated closed hats
    // survives. Steps that stay empty draw no random number.
    for (int step = 0; step < 16; ++step)
    {
        bool gap = false;
        for (int g : gaps)
            gap = gap || g == step;

        // An open hat already on the step wins over the closed one, so any change to the open hats
        // has to come before this call.
        if (gap || bank.get (slot, ohh, step).on)
        {
            bank.setWord (slot, chh, step, bv::emptyStepWord);
            continue;
        }

        // A roll has 2 to maxRepeat hits: with 4, nextInt (3) gives 0 to 2 and so 2, 3 or 4 hits;
        // with 2 it is always a double. maxRepeat must be at least 2, because nextInt needs a
        // positive limit.
        const int repeat = random.nextFloat() < rollChance ? 2 + random.nextInt (maxRepeat - 1) : 1;
        // Velocity 100 on steps 0, 4, 8 and 12, 78 on the other even steps and 62 on the odd ones,
        // with accents on 0 and 8.
        bank.set (slot, chh, step, hit (step % 4 == 0 ? 100 : (step % 2 == 0 ? 78 : 62), step % 8 == 0, repeat));
    }
}

// A sixteenth-note bass line: every step a note, octave jumps, accents and slides.
void acidLine (bv::PatternBank& bank, int slot, juce::Random& random)
{
    // Semitone offsets. The 0 stands there three times, so the root comes up in a third of the
    // draws. The limit passed to nextInt below must match the nine entries.
    static const int scale[] = { 0, 0, 3, 5, 7, 10, 12, 0, 15 };
    clearTrack (bank, slot, bass);

    for (int step = 0; step < 16; ++step)
    {
        // Velocity 90 to 119, with an accent on about three steps in ten.
        bv::Step s = hit (90 + random.nextInt (30), random.nextFloat() < 0.3f);
        // One note in five is raised by an octave, so the highest possible is 15 + 12 = 27.
        s.note = scale[random.nextInt (9)] + (random.nextFloat() < 0.2f ? 12 : 0);
        s.slide = random.nextFloat() < 0.25f;
        s.length = 1;
        bank.set (slot, bass, step, s);
    }
}

// A busy arpeggiated lead on the FM track: at least 12 of the 16 steps.
void fmArpeggio (bv::PatternBank& bank, int slot, juce::Random& random)
{
    // Eight notes, read in a circle. The table's length must match the % 8 below.
    static const int chord[] = { 12, 19, 24, 15, 19, 24, 27, 24 };
    clearTrack (bank, slot, fm);

    for (int step = 0; step < 16; ++step)
    {
        // Only steps 3, 7, 11 and 15 can be left out, each with an even chance, which is what
        // guarantees at least 12 notes.
        if (step % 4 == 3 && random.nextFloat() < 0.5f)
            continue;

        bv::Step s = hit (84 + random.nextInt (24), step % 4 == 0);
        // The slot shifts the starting point, so the slots play the same figure rotated: step 0
        // takes 12 in slot 0, 19 in slot 1 and 24 in slot 2.
        s.note = chord[(step + slot) % 8];
        s.length = 1;
        bank.set (slot, fm, step, s);
    }
}

// Keeps at most `limit` notes on a melodic track, dropping from the end of the bar.
void thinNotes (bv::PatternBank& bank, int slot, int track, int limit)
{
    // Walks back from step 15 and counts again before each step, so it stops as soon as the limit
    // is met. With 8 notes and a limit of 5, the last three go and the first five stay. A track
    // already within the limit is left as it is.
    for (int step = 15; step >= 0 && countOn (bank, slot, track) > limit; --step)
        if (bank.get (slot, track, step).on)
            bank.removeNoteAt (slot, track, step);
}

// Triplet feel over the sixteenth grid: hats in groups of three with triple rolls on the turns.
void drillHats (bv::PatternBank& bank, int slot, juce::Random& random)
{
    clearTrack (bank, slot, chh);
    for (int step = 0; step < 16; ++step)
    {
        // The third step of each group (2, 5, 8, 11, 14) is dropped four times in ten, so at least
        // 11 hats remain.
        if (step % 3 == 2 && random.nextFloat() < 0.4f)
            continue;
        // Groups start on 0, 3, 6, 9, 12 and 15 with velocity 96, and every other group start (0,
        // 6, 12) is accented. The triple rolls fall on steps 5 and 11, which the chance above can
        // also drop.
        bank.set (slot, chh, step, hit (step % 3 == 0 ? 96 : 70, step % 6 == 0, step % 6 == 5 ? 3 : 1));
    }
}

// Every preset: no slicer, so the sample track stays empty; each slot keeps some of everything.
void common (bv::PatternBank& bank, int slot)
{
    // Runs after the shape function, so its two rules hold whatever that did: an empty sample
    // track and at least one kick. The kick on step 0 is added only when the slot has none.
    clearTrack (bank, slot, smp);
    if (countOn (bank, slot, kick) == 0)
        bank.set (slot, kick, 0, hit (118, true));
}

//==============================================================================

std::vector<FactoryPreset> presets()
{
    using G = bv::Genre;
    // Some presets share a genre: 01 and 07 are techno, 04 and 08 edm, and 05, 09 and 10 trap.
    // Their different seeds, sounds and shapes keep them apart.
    std::vector<FactoryPreset> list;

    // The shape adds kicks and open hats to the generated slot, then trims the FM track to 5 notes
    // and the bass to 10.
    list.push_back ({ "01 Warehouse Techno.vtpreset", "Warehouse Techno", G::techno, 0x0132u,
                      { { "bpm", 132.0f }, { "swing", 0.0f }, { "bassOsc", 0 }, { "cutoff", 420.0f }, { "resonance", 0.35f },
                        { "envAmount", 0.55f }, { "bassDrive", 0.3f }, { "kA_decay", 0.5f }, { "kA_drive", 0.35f },
                        { "kB_decay", 1.2f }, { "kB_level", 0.55f }, { "rvbSend_ohh", 0.2f }, { "rvbSize", 0.75f },
                        { "snSource", 1 }, { "fmRatio", 6 }, { "fmIndex", 3.0f }, { "compDrive", 0.4f } },
                      [] (bv::PatternBank& b, int s, juce::Random&) { fourOnTheFloor (b, s); offBeatOpenHats (b, s); thinNotes (b, s, fm, 5); thinNotes (b, s, bass, 10); } });

    list.push_back ({ "02 Deep House.vtpreset", "Deep House", G::house, 0x0124u,
                      { { "bpm", 124.0f }, { "swing", 0.25f }, { "bassOsc", 6 }, { "cutoff", 900.0f }, { "resonance", 0.15f },
                        { "decay", 0.35f }, { "sustain", 0.2f }, { "kA_decay", 0.42f }, { "kA_tone", 0.55f },
                        { "snSource", 1 }, { "clapSpread", 0.55f }, { "rvbSend_snare", 0.3f }, { "fmRatio", 1 },
                        { "fmIndex", 0.8f }, { "rvbSend_fm", 0.35f }, { "dlySend_fm", 0.3f }, { "ohDecay", 0.28f } },
                      [] (bv::PatternBank& b, int s, juce::Random&) { fourOnTheFloor (b, s); offBeatOpenHats (b, s); thinNotes (b, s, fm, 6); thinNotes (b, s, bass, 10); } });

    // Adds no steps of its own: the generated jungle drums stay as they are and just the two
    // melodic tracks are thinned.
    list.push_back ({ "03 Jungle Pressure.vtpreset", "Jungle Pressure", G::jungle, 0x0170u,
                      { { "bpm", 170.0f }, { "swing", 0.1f }, { "bassOsc", 5 }, { "sawDetune", 0.55f }, { "cutoff", 700.0f },
                        { "subLevel", 0.9f }, { "glide", 0.08f }, { "snSource", 2 }, { "snTune", 3.0f }, { "snSnappy", 0.75f },
                        { "kA_decay", 0.3f }, { "rvbSend_snare", 0.2f }, { "fmRatio", 4 }, { "fmIndex", 2.0f } },
                      [] (bv::PatternBank& b, int s, juce::Random&) { thinNotes (b, s, fm, 6); thinNotes (b, s, bass, 10); } });

    // fmArpeggio replaces the generated FM track, and no thinning of that track follows, because
    // it would cut the 12 or more notes down again.
    list.push_back ({ "04 Festival EDM.vtpreset", "Festival EDM", G::edm, 0x0128u,
                      { { "bpm", 128.0f }, { "swing", 0.0f }, { "bassOsc", 0 }, { "sawLevel", 0.7f }, { "sawWidth", 0.85f },
                        { "cutoff", 1800.0f }, { "snSource", 2 }, { "clapSpread", 0.5f }, { "fmRatio", 3 }, { "fmIndex", 2.6f },
                        { "fmFeedback", 0.3f }, { "fmLevel", -6.0f }, { "rvbSend_fm", 0.35f }, { "dlySend_fm", 0.3f },
                        { "rvbSend_snare", 0.25f }, { "kA_drive", 0.3f }, { "compDrive", 0.45f } },
                      [] (bv::PatternBank& b, int s, juce::Random& r) { fourOnTheFloor (b, s); fmArpeggio (b, s, r); thinNotes (b, s, bass, 10); } });

    // Closed hats everywhere but on steps 7 and 15 and wherever the generator put an open hat.
    // About 15% of them roll, with 2 or 3 hits.
    list.push_back ({ "05 808 Trap.vtpreset", "808 Trap", G::trap, 0x0140u,
                      { { "bpm", 140.0f }, { "swing", 0.15f }, { "bassOsc", 3 }, { "subLevel", 1.0f }, { "glide", 0.12f },
                        { "kA_type", 2 }, { "kA_decay", 1.4f }, { "kA_pitch", 18.0f }, { "kB_type", 1 }, { "kB_level", 0.6f },
                        { "kB_decay", 0.25f }, { "kB_click", 0.5f }, { "snSource", 1 }, { "chDecay", 0.04f }, { "fmRatio", 5 } },
                      [] (bv::PatternBank& b, int s, juce::Random& r) { hatCarpet (b, s, r, 0.15f, 3, { 7, 15 }); thinNotes (b, s, fm, 5); thinNotes (b, s, bass, 8); } });

    list.push_back ({ "06 Breakbeat Rinse.vtpreset", "Breakbeat Rinse", G::breakbeat, 0x0206u,
                      { { "bpm", 132.0f }, { "swing", 0.2f }, { "bassOsc", 1 }, { "cutoff", 650.0f }, { "resonance", 0.3f },
                        { "kB_type", 3 }, { "kB_level", 0.35f }, { "kB_decay", 0.12f }, { "kB_tone", 0.6f }, { "snSource", 0 },
                        { "snSnappy", 0.7f }, { "snBodyDec", 0.2f }, { "rvbSend_snare", 0.15f }, { "fmRatio", 2 } },
                      [] (bv::PatternBank& b, int s, juce::Random&) { thinNotes (b, s, fm, 5); thinNotes (b, s, bass, 10); } });

    // acidLine replaces the generated bass, and only the FM track is thinned, so the bass keeps a
    // note on all 16 steps.
    list.push_back ({ "07 Acid Session.vtpreset", "Acid Session", G::techno, 0x0303u,
                      { { "bpm", 132.0f }, { "swing", 0.0f }, { "bassOsc", 0 }, { "cutoff", 380.0f }, { "resonance", 0.82f },
                        { "envAmount", 0.85f }, { "envDecay", 0.14f }, { "bassDrive", 0.55f }, { "bassAccent", 0.8f },
                        { "glide", 0.06f }, { "subLevel", 0.35f }, { "dlySend_bass", 0.2f }, { "dlyTime", 6 },
                        { "snSource", 1 }, { "fmRatio", 6 } },
                      [] (bv::PatternBank& b, int s, juce::Random& r) { fourOnTheFloor (b, s); acidLine (b, s, r); thinNotes (b, s, fm, 4); } });

    // With a maxRepeat of 2 the rolls are plain doubles, on about one hat in ten.
    list.push_back ({ "08 Dub Wobble.vtpreset", "Dub Wobble", G::edm, 0x0808u,
                      { { "bpm", 140.0f }, { "swing", 0.15f }, { "bassOsc", 4 }, { "wobbleRate", 4 }, { "cutoff", 1200.0f },
                        { "resonance", 0.45f }, { "bassDrive", 0.4f }, { "subLevel", 0.9f }, { "snSource", 2 },
                        { "rvbSend_snare", 0.3f }, { "dlySend_snare", 0.15f }, { "chDecay", 0.035f }, { "fmRatio", 1 } },
                      [] (bv::PatternBank& b, int s, juce::Random& r) { hatCarpet (b, s, r, 0.1f, 2, { 6, 14 }); thinNotes (b, s, fm, 5); thinNotes (b, s, bass, 8); } });

    // The open hats are cleared before the carpet is laid. Otherwise the carpet would leave a hole
    // at each of them; this way it fills all 16 steps, and about half of them roll.
    list.push_back ({ "09 Trap Hat Rolls.vtpreset", "Trap Hat Rolls", G::trap, 0x0909u,
                      { { "bpm", 140.0f }, { "swing", 0.15f }, { "bassOsc", 3 }, { "subLevel", 1.0f }, { "glide", 0.15f },
                        { "kA_type", 2 }, { "kA_decay", 1.6f }, { "kB_type", 1 }, { "kB_decay", 0.2f }, { "kB_click", 0.6f },
                        { "snSource", 1 }, { "chDecay", 0.03f }, { "chTone", 0.75f }, { "hatAccent", 0.7f }, { "fmRatio", 7 } },
                      [] (bv::PatternBank& b, int s, juce::Random& r) { clearTrack (b, s, ohh); hatCarpet (b, s, r, 0.5f, 4); thinNotes (b, s, fm, 5); thinNotes (b, s, bass, 8); } });

    // drillHats doesn't look at the open hats, so clearing them here is what keeps both hats from
    // sounding on the same step.
    list.push_back ({ "10 Drill Triplets.vtpreset", "Drill Triplets", G::trap, 0x1010u,
                      { { "bpm", 142.0f }, { "swing", 0.0f }, { "bassOsc", 3 }, { "subLevel", 1.0f }, { "glide", 0.2f },
                        { "kA_type", 2 }, { "kA_decay", 1.2f }, { "kB_type", 1 }, { "kB_decay", 0.18f }, { "snSource", 0 },
                        { "snTune", 4.0f }, { "snSnappy", 0.8f }, { "chDecay", 0.04f }, { "fmRatio", 4 } },
                      [] (bv::PatternBank& b, int s, juce::Random& r) { clearTrack (b, s, ohh); drillHats (b, s, r); thinNotes (b, s, fm, 5); thinNotes (b, s, bass, 8); } });

    return list;
}

// Takes a value in the parameter's own units, such as 132 for bpm, and converts it to the 0 to 1
// range that the setter expects. Returns false for an unknown id, so a mistyped name in the table
// is noticed.
bool setPlain (BrumvaleAudioProcessor& deck, const juce::String& id, float value)
{
    auto* parameter = deck.apvts.getParameter (id);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return true;
}

bool writePreset (const FactoryPreset& preset, const juce::File& folder)
{
    // A new deck for each preset, so no sound or pattern carries over from the one before.
    BrumvaleAudioProcessor deck { BrumvaleAudioProcessor::AsDeck {} };

    // Every track audible: a fresh deck starts with the snare muted.
    for (int track = 0; track < bv::numTracks; ++track)
        setPlain (deck, bv::muteId (track), 0.0f);

    // The map iterates in order of id, not in the order written in the table, so an entry must not
    // rely on being set after another. This runs after the unmuting above, so a preset could still
    // mute a track itself.
    for (const auto& [id, value] : preset.sound)
    {
        if (! setPlain (deck, id, value))
        {
            std::fprintf (stderr, "%s: no parameter %s\n", preset.name, id.toRawUTF8());
            // Gives up before anything is written, so a preset with a wrong parameter name leaves
            // no file from this run.
            return false;
        }
    }

    // Widened before the multiplication, so the product is formed in 64 bits: seed 0x0132 is 306,
    // and 306 x 7919 = 2423214.
    juce::Random random (static_cast<juce::int64> (preset.seed) * 7919);

    for (int slot = 0; slot < bv::PatternBank::numPatterns; ++slot)
    {
        bv::GenerateOptions options;
        options.genre = preset.genre;
        // Rises evenly from 0.6 in slot 0 through about 0.77 in slot 3 to 1.0 in slot 7.
        options.energy = 0.6f + 0.4f * static_cast<float> (slot) / 7.0f;
        options.fill = slot == 3 || slot == 7;
        options.sliceCount = 0;
        // The same in all eight slots, so they share one motif while `random` moves on and varies
        // the rest.
        options.motifSeed = preset.seed;

        if (! bv::generatePattern (deck.bank, slot, options, random))
            return false;

        preset.shape (deck.bank, slot, random);
        // Must stay after shape, which could otherwise undo what it ensures.
        common (deck.bank, slot);
    }

    auto tree = deck.createPreset (preset.name);
    // Leaves the program's version property out, so the file's content doesn't change just because
    // that property does.
    tree.removeProperty ("appVersion", nullptr);
    return bv::presets::writeFile (tree, folder.getChildFile (preset.fileName));
}

int writeStateFor (const juce::File& presetFile, const juce::File& blobFile)
{
    // An unreadable or foreign file shows up as an invalid tree, which is tested next.
    const auto preset = bv::presets::read ({ presetFile.getFileNameWithoutExtension(), presetFile, -1 });

    if (! preset.isValid())
    {
        std::fprintf (stderr, "make-factory-presets: %s is not a preset\n", presetFile.getFullPathName().toRawUTF8());
        return 1;
    }

    // A main deck as a plug-in host makes it: no tempo link, the internal transport.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    // The AudioProcessor constructor picks this type up, so it has to be set before the deck is
    // made. It is put back to undefined right after, so that it applies to this one deck.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    BrumvaleAudioProcessor deck;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // Returns the names of samples that could not be found. Any missing one stops the run before
    // the blob is written, so a render can't quietly lack a sound.
    const auto missing = deck.applyPreset (preset, false);
    if (! missing.isEmpty())
    {
        std::fprintf (stderr, "make-factory-presets: missing samples: %s\n", missing.joinIntoString (", ").toRawUTF8());
        return 1;
    }

    juce::MemoryBlock blob;
    deck.getStateInformation (blob);
    // A failed write gives exit code 1, like the errors above.
    return blobFile.replaceWithData (blob.getData(), blob.getSize()) ? 0 : 1;
}

int checkLevel (const juce::File& wav, double minimum)
{
    juce::AudioFormatManager formats;
    // Without this the manager knows no formats and createReaderFor finds no reader for any file.
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));

    // A file with no samples is refused too, since the mean below divides by the sample count.
    if (reader == nullptr || reader->lengthInSamples <= 0)
    {
        std::fprintf (stderr, "make-factory-presets: cannot read %s\n", wav.getFullPathName().toRawUTF8());
        return 1;
    }

    // The whole file is held in memory at once.
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    double sum = 0.0;
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = audio.getSample (c, i);
            // Tested before summing. An infinite sample would make the RMS infinite, which is
            // above any finite minimum and would pass the level check.
            if (! std::isfinite (x))
            {
                std::fprintf (stderr, "make-factory-presets: %s holds a non-finite sample\n", wav.getFileName().toRawUTF8());
                return 1;
            }
            // Squares and sums in double, so small samples still count in the sum of a long file.
            sum += (double) x * x;
            peak = std::max (peak, std::abs (x));
        }

    // The mean is taken over all channels together: a stereo file with a steady 0.5 on one side
    // and silence on the other gives sqrt (0.25 / 2) = 0.354.
    const double rms = std::sqrt (sum / (double) (audio.getNumChannels() * audio.getNumSamples()));
    // The second argument is the lowest value shown, so silence prints as -200 dBFS and not as
    // minus infinity. An RMS of 0.1 prints as -20.
    std::printf ("%s: rms %.4f (%.1f dBFS), peak %.4f\n", wav.getFileName().toRawUTF8(), rms,
                 juce::Decibels::gainToDecibels (rms, -200.0), (double) peak);
    // Only the RMS decides the exit code; the peak is printed for information.
    return rms >= minimum ? 0 : 1;
}

} // namespace

int main (int argc, char** argv)
{
    // Lives until main returns, so JUCE is set up before the first deck is made and shut down
    // after the last one is gone.
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc > 1 && juce::String (argv[1]) == "--list")
    {
        BrumvaleAudioProcessor deck { BrumvaleAudioProcessor::AsDeck {} };

        for (auto* p : deck.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                const auto& range = r->getNormalisableRange();
                // Null for parameters that are not a choice; those print an empty last column,
                // while a choice lists its names in index order, which explains numbers such as
                // bassOsc 3 in the table.
                const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (r);
                std::printf ("%-14s %10g %10g  default %g  %s\n", r->paramID.toRawUTF8(), range.start, range.end,
                             r->convertFrom0to1 (r->getDefaultValue()),
                             choice != nullptr ? choice->choices.joinIntoString ("|").toRawUTF8() : "");
            }
        return 0;
    }

    // Relative paths count from the current directory, and an absolute path is taken as it is.
    auto fileArg = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i])); };

    if (argc == 4 && juce::String (argv[1]) == "--state")
        return writeStateFor (fileArg (2), fileArg (3));

    if (argc == 4 && juce::String (argv[1]) == "--level")
        return checkLevel (fileArg (2), juce::String (argv[3]).getDoubleValue());

    // A wrong command line ends with 2, while a run that fails ends with 1, so a script can tell
    // them apart.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make-factory-presets <folder> | --list\n");
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    // A folder that already exists counts as success, so the program can be run again into the
    // same place.
    if (! folder.createDirectory().wasOk())
    {
        std::fprintf (stderr, "make-factory-presets: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    for (const auto& preset : presets())
    {
        // Stops at the first failure. Presets written before it stay in the folder, and the exit
        // code tells the caller that the set is not complete.
        if (! writePreset (preset, folder))
        {
            std::fprintf (stderr, "make-factory-presets: could not write %s\n", preset.fileName);
            return 1;
        }
    }

    return 0;
}
