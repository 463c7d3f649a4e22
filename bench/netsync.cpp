// Costs of the tempo link on the threads that matter: the audio thread's timeline read, and the
// network thread's decode and tick with a full peer table.

#include "netsync/Codec.h"
#include "netsync/Core.h"
#include "netsync/Session.h"

#include <benchmark/benchmark.h>

namespace
{

void captureTimeline(benchmark::State& state)
{
    qsp::Session session(qsp::Session::Config {});
    for (auto _ : state)
        benchmark::DoNotOptimize(session.captureTimeline());
}
BENCHMARK(captureTimeline);

void decodeAnnounce(benchmark::State& state)
{
    qsp::Message m;
    m.sender = 42;
    qsp::Announce a;
    a.name = "a typical node name";
    m.body = a;
    const auto bytes = qsp::encode(m);
    for (auto _ : state)
        benchmark::DoNotOptimize(qsp::decode(bytes.data(), bytes.size()));
}
BENCHMARK(decodeAnnounce);

// Ten-millisecond passes of the network loop with every peer slot taken: each pass ticks the core
// (expiry, Ping schedule, Announce) and counts peers as the session does; every 50 passes (0.5 s)
// each peer announces again, which keeps the table full.
void tickFullTable(benchmark::State& state)
{
    int64_t now = 1'000'000'000;
    qsp::Core core(1, 1, "bench", 120.0, 40000, now);
    auto announceAll = [&] {
        for (uint64_t i = 0; i < qsp::Core::maxPeers; ++i)
        {
            qsp::Message m;
            m.sender = 100 + i;
            qsp::Announce a;
            a.port = 40001;
            m.body = a;
            benchmark::DoNotOptimize(core.receive(m, { 0x0A000000u + static_cast<uint32_t>(i), 40001 }, now));
        }
    };
    announceAll();
    int pass = 0;
    for (auto _ : state)
    {
        now += 10'000;
        if (++pass % 50 == 0)
            announceAll();
        benchmark::DoNotOptimize(core.tick(now));
        benchmark::DoNotOptimize(core.numPeers());
        benchmark::DoNotOptimize(core.unreachableNames());
    }
    state.counters["peers"] = static_cast<double>(core.peers.size());
}
BENCHMARK(tickFullTable);

} // namespace
