#pragma once

// Renders a drum voice the way the deck's sequencer does: stretches of at most `block` samples,
// cut at every hit and at an optional choke, so hits land on their exact samples.

#include <algorithm>
#include <vector>

namespace bv::test
{

struct Hit
{
    int at = 0;
    float velocity = 1.0f;
    bool accented = false;
};

/** trigger(hit) starts a hit, render(out, n) adds n samples, choke() chokes the voice at chokeAt
    (when chokeAt >= 0). */
template <typename Trigger, typename Render, typename Choke>
std::vector<float> renderInStretches (int total, const std::vector<Hit>& hits, int block, Trigger&& trigger,
                                      Render&& render, int chokeAt, Choke&& choke)
{
    std::vector<float> out ((size_t) total, 0.0f);
    int pos = 0;
    size_t h = 0;
    while (pos < total)
    {
        if (pos == chokeAt)
            choke();
        while (h < hits.size() && hits[h].at <= pos)
            trigger (hits[h++]);
        int end = std::min (total, pos + block);
        if (h < hits.size())
            end = std::min (end, hits[h].at);
        if (chokeAt > pos)
            end = std::min (end, chokeAt);
        render (out.data() + pos, end - pos);
        pos = end;
    }
    return out;
}

template <typename Trigger, typename Render>
std::vector<float> renderInStretches (int total, const std::vector<Hit>& hits, int block, Trigger&& trigger,
                                      Render&& render)
{
    return renderInStretches (total, hits, block, trigger, render, -1, [] {});
}

} // namespace bv::test
