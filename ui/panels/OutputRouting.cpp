/*
 * Turns a device's channel names and active bits into a Routing, and box choices back into (main,
 * cue) pairs that channelsFor() makes into a channel mask. No state is kept, so each answer
 * depends on the Routing passed in.
 */
#include "ui/panels/OutputRouting.h"

namespace bv::outputs
{
juce::String pairName (const juce::String& a, const juce::String& b)
{
    int p = 0;
    const int limit = juce::jmin (a.length(), b.length());
    while (p < limit && a[p] == b[p])
        ++p;

    // Cut only at a word boundary: "Output 10" and "Output 11" share "Output 1", but the second
    // keeps its whole number.
    int q = p;
    // "Output 10" and "Output 11" agree up to p = 8; stepping back to just after the space gives q
    // = 7, so the result is "Output 10 + 11".
    while (q > 0 && a[q - 1] != ' ')
        --q;

    return a.trim() + " + " + b.substring (q).trim();
}

Routing routingFor (const juce::String& deviceName, const juce::StringArray& names, const juce::BigInteger& active,
                    bool cueBeforeMain)
{
    Routing r;
    r.deviceName = deviceName;
    std::vector<int> activePairs;
    for (int k = 0; 2 * k + 1 < names.size(); ++k)
    {
        r.pairs.push_back ({ k, pairName (names[2 * k], names[2 * k + 1]) });
        // One active channel of the two is enough to count the pair as in use.
        if (active[2 * k] || active[2 * k + 1])
            activePairs.push_back (k);
    }

    if (activePairs.size() == 1)
        r.main = activePairs[0];
    else if (activePairs.size() >= 2)
    {
        // With pairs 1 and 3 active, main is 1 and cue 3, or the reverse when cueBeforeMain is
        // set. Further active pairs are not assigned.
        r.main = activePairs[cueBeforeMain ? 1 : 0];
        r.cue = activePairs[cueBeforeMain ? 0 : 1];
    }
    return r;
}

juce::BigInteger channelsFor (int main, int cue)
{
    juce::BigInteger channels;
    if (main >= 0)
        channels.setRange (2 * main, 2, true);
    // Main 0 with cue 2 sets bits 0, 1, 4 and 5.
    if (cue >= 0 && cue != main)
        channels.setRange (2 * cue, 2, true);
    return channels;
}

std::optional<std::pair<int, int>> mainChosen (int id, const Routing& routing)
{
    if (id < pairIdBase)
        return std::nullopt;
    const int m = id - pairIdBase;
    if (m == routing.main)
        return std::nullopt;
    // With main 0 and cue 1, choosing item 101 gives (1, 0). Without a main pair to hand over, the
    // cue goes off.
    const int cue = m == routing.cue ? (routing.main >= 0 ? routing.main : -1) : routing.cue;
    return std::make_pair (m, cue);
}

std::optional<std::pair<int, int>> cueChosen (int id, const Routing& routing)
{
    if (id <= 0)
        return std::nullopt;
    const int c = id == offId ? -1 : id - pairIdBase;
    if (c == routing.cue)
        return std::nullopt;
    // A main of -1 becomes pair 0 here.
    return std::make_pair (juce::jmax (routing.main, 0), c);
}

juce::String outputNote (const Routing& routing, bool standalone, bool cueRouted)
{
    if (! standalone)
        return "In a DAW the host routes the outputs (Cue: the multi-output version).";
    if (routing.pairs.empty())
        return "No audio output device: open Audio/MIDI Settings.";
    // The cue indexes `pairs` directly, so it must be a valid position in it.
    if (routing.cue >= 0 && cueRouted)
        return "Cue (headphones) on " + routing.pairs[(size_t) routing.cue].name;
    if (routing.pairs.size() == 1)
        return "This device has only 2 outputs: the Cue needs 4.";
    return "No Cue output: LIVE's Cue can't be heard.";
}

juce::String mappingStatus (int count)
{
    if (count <= 0)
        return "No MIDI mappings yet.";
    return juce::String (count) + (count == 1 ? " control mapped." : " controls mapped.");
}
} // namespace bv::outputs
