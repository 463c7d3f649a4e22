// The levels' kept gains: after any change of level the gain is the level's own, never the one
// kept for another, also while the window's previews and the audio thread read one memo at once
// (each with its own level).

#include "engine/RawValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (GainMemo, FollowsEveryChangeOfLevel)
{
    const bv::GainMemo memo;
    std::atomic<float> level { 0.0f };
    // The first level is the one a fresh memo holds; repeats, the -96 dB floor and below,
    // positive levels and a return to an earlier one.
    for (const float dB : { 0.0f, -6.0f, -6.0f, 3.5f, -96.0f, -120.0f, -95.9f, 0.0f, -6.0f, 12.0f, 12.0f })
    {
        level.store (dB);
        EXPECT_EQ (memo (&level), bv::dsp::dbToGain (dB)) << dB;
    }
    EXPECT_EQ (memo (&level), bv::dsp::dbToGain (12.0f));
}

TEST (GainMemoConcurrency, TwoThreadsWithTheirOwnLevelsEachGetTheirOwnGain)
{
    const bv::GainMemo memo;
    std::atomic<float> quiet { -18.0f }, loud { 4.0f };
    const float quietGain = bv::dsp::dbToGain (-18.0f), loudGain = bv::dsp::dbToGain (4.0f);
    std::atomic<int> wrong { 0 };
    const auto reader = [&] (const std::atomic<float>* level, float expected)
    {
        for (int i = 0; i < 200000; ++i)
            if (memo (level) != expected)
                wrong.fetch_add (1);
    };
    std::thread a (reader, &quiet, quietGain);
    std::thread b (reader, &loud, loudGain);
    a.join();
    b.join();
    EXPECT_EQ (wrong.load(), 0);
}
