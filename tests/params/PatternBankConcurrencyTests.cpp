// The audio thread reads step words while the message thread rewrites them: every word it sees
// must be a whole stored word, never a torn or unnormalised one.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "params/PatternGenerator.h"

namespace
{

TEST (PatternBankConcurrency, ReaderSeesOnlyWholeWordsWhileSlotsAreRewritten)
{
    bv::PatternBank bank;
    std::atomic<bool> done { false };
    std::atomic<int> badWords { 0 };
    std::atomic<long> reads { 0 };
    std::atomic<long> passesMeetingWrites { 0 }; // passes during which at least one word was stored

    std::thread reader ([&]
    {
        while (! done.load())
        {
            const auto editsBefore = bank.editCount.load();
            for (int t = 0; t < bv::PatternBank::numTracks; ++t)
                for (int s = 0; s < bv::PatternBank::numSteps; ++s)
                {
                    const auto w = bank.word (0, t, s);
                    if (bv::normaliseStepWord (w) != w)
                        badWords.fetch_add (1);
                }
            if (bank.editCount.load() != editsBefore)
                passesMeetingWrites.fetch_add (1);
            reads.fetch_add (1);
        }
    });

    while (reads.load() == 0)
        std::this_thread::yield();

    // The writes go on until the reader has made many whole passes while words were being
    // stored, however the machine schedules the two threads: at least 300 rounds, and more until
    // then. A word that is wrong only for the instant between two stores is met in about one run
    // in four after 50 passes; 100,000 passes that meet writes (a few hundred ms) meet it every
    // time. The deadline only guards against a hang.
    constexpr long passesWanted = 100000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    juce::Random random (1);
    for (int round = 0;
         round < 300 || (passesMeetingWrites.load() < passesWanted && std::chrono::steady_clock::now() < deadline);
         ++round)
    {
        bv::GenerateOptions o;
        o.genre = (bv::Genre) (round % bv::numGenres);
        o.energy = (float) (round % 5) / 4.0f;
        o.fill = round % 3 == 0;
        o.sliceCount = round % 9;
        o.motifSeed = (uint32_t) round;
        bv::generatePattern (bank, 0, o, random);
        bank.placeNote (0, bv::trackBass, round % 16, 3);
        bank.removeNoteAt (0, bv::trackFm, (round * 7) % 16);
    }

    const auto passesDuringWrites = passesMeetingWrites.load();
    done.store (true);
    reader.join();

    EXPECT_EQ (badWords.load(), 0);
    EXPECT_GE (passesDuringWrites, passesWanted) << "the reader made its passes while the writes ran";
}

} // namespace
