#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace bv::test
{

/** The deepest value a meter thread reads from `meter` while `runBlock` is called on this thread,
    as the editor polls a gain-reduction meter during audio. After `blocks` blocks the blocks keep
    coming until the meter thread has itself read many times while they ran: on a busy machine
    the reader may not be scheduled at all during a fixed number of blocks. */
template <typename RunBlock>
float deepestReadingWhileRunning (const std::atomic<float>& meter, int blocks, RunBlock runBlock)
{
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    float seenMax = 0.0f; // the reader's own; read here only after join
    std::thread reader ([&] {
        while (! done.load())
        {
            const float v = meter.load (std::memory_order_relaxed);
            if (v > seenMax)
                seenMax = v;
            reads.fetch_add (1);
        }
    });
    for (int k = 0; k < blocks; ++k)
        runBlock();
    const int before = reads.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (reads.load() < before + 1000 && std::chrono::steady_clock::now() < deadline)
        runBlock();
    done = true;
    reader.join();
    return seenMax;
}

} // namespace bv::test
