/*
 * Runs the protocol core on a network thread and publishes its timeline for readers that must not
 * block. The thread alternates between receiving datagrams, which handleDatagram decodes and
 * passes to the core, and ticking the core; send encodes and transmits what either returns. The
 * mutex guards the core and the error texts, and is released before sending. start creates the
 * core before the thread, and stop joins the thread before destroying the core, so the thread can
 * use it without a null check.
 */
#include "netsync/Session.h"

#include "netsync/Codec.h"
#include "netsync/Core.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace qsp
{
namespace
{

// The loop checks stopRequested and ticks only after the wait returns, so a larger value delays
// stop and coarsens the 50 ms Ping spacing.
constexpr int waitMs = 10;
constexpr size_t datagramCapacity = 1500;
// Datagrams taken from each socket per pass, turn about, before the tick runs: a flood on one
// socket neither starves the other nor delays the Ping and Announce schedule.
constexpr int receivesPerPass = 32;

uint64_t randomId()
{
    std::random_device device;
    const uint64_t a = device();
    const uint64_t b = device();
    const auto raw = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The standard lets random_device be deterministic, so the clock is mixed in to keep seeds
    // varied. The loop below never hands out 0.
    std::mt19937_64 engine(((a << 32) | (b & 0xffffffffu)) ^ raw);
    uint64_t v = 0;
    while (v == 0)
        v = engine();
    return v;
}

} // namespace

struct Session::Impl
{
    Config config;
    Endpoint groupEndpoint;
    UdpSocket multicastSocket;
    UdpSocket unicastSocket;
    // Null unless the session is started; setTempo and the name queries test for that under the
    // mutex.
    std::unique_ptr<Core> core;
    mutable std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    std::string errorText;
    std::string sendErrorText;  // the last send failure while running
    // The tempo while there is no core: start hands it to the new core and stop saves the core's
    // tempo back here.
    double idleTempo = 120.0;
};

Session::Session(Config config) : impl(std::make_unique<Impl>())
{
    impl->config = std::move(config);
    impl->idleTempo = impl->config.tempo;
    publish(impl->config.tempo, 0.0, now());
}

Session::~Session()
{
    stop();
}

int64_t Session::now()
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<int64_t>(ns.count() / 1000);
}

void Session::publish(double bpm, double beatValue, int64_t atUs)
{
    // The counter goes from even to odd and back, for example 4, 5, 6. Writers must not overlap: a
    // second one would turn it even again while values are still being stored.
    timelineSeq.fetch_add(1);
    tempo.store(bpm, std::memory_order_relaxed);
    beat.store(beatValue, std::memory_order_relaxed);
    timeUs.store(atUs, std::memory_order_relaxed);
    timelineSeq.fetch_add(1);
}

// Copies the three values and retries if the counter was odd or moved meanwhile, so the result
// comes from a single publish.
Session::Timeline Session::captureTimeline() const
{
    for (;;)
    {
        const uint32_t first = timelineSeq.load();
        if ((first & 1u) != 0)
            continue;
        Timeline t;
        t.tempo = tempo.load(std::memory_order_relaxed);
        t.beat = beat.load(std::memory_order_relaxed);
        t.timeUs = timeUs.load(std::memory_order_relaxed);
        // Keeps the relaxed loads above from being ordered after the second counter read, which
        // would let a mixed copy pass the test.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (timelineSeq.load() == first)
            return t;
    }
}

bool Session::start()
{
    if (running.load())
        return true;
    Impl& s = *impl;

    std::string error;
    uint32_t groupIp = 0;
    if (!UdpSocket::parseIPv4(s.config.group, groupIp))
        error = "bad multicast group " + s.config.group;
    else if (s.multicastSocket.openMulticast(s.config.group, s.config.port, error)
             && s.unicastSocket.openUnicast(error))
        error.clear();
    else if (error.empty())
        error = "could not open the link's sockets";

    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.errorText = error;
        s.sendErrorText.clear();
    }
    if (!error.empty())
    {
        s.multicastSocket.close();
        s.unicastSocket.close();
        return false;
    }

    // Set before the thread exists, because send reads it without the lock.
    s.groupEndpoint = { groupIp, s.config.port };
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const uint64_t nodeId = randomId();
        const uint64_t sessionId = randomId();
        s.core = std::make_unique<Core>(nodeId, sessionId, s.config.name, s.idleTempo,
                                        s.unicastSocket.localPort(), now());
        // The new core starts at beat 0, so the published beat restarts here while the idle tempo
        // carries over.
        publish(s.core->tempo, s.core->beat, s.core->beatTimeUs);
    }
    s.stopRequested.store(false);
    running.store(true);
    s.thread = std::thread([this] { networkLoop(); });
    return true;
}

void Session::stop()
{
    if (!running.load())
        return;
    Impl& s = *impl;
    s.stopRequested.store(true);
    // Joined without holding the mutex, since the loop needs it to finish its pass; waiting with
    // it held would deadlock.
    if (s.thread.joinable())
        s.thread.join();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.core != nullptr)
        {
            const auto bytes = encode(s.core->bye().message);
            std::string error;
            // The Bye leaves through the same socket as the Announces, because receivers accept it
            // only from the address those came from.
            if (!s.unicastSocket.sendTo(bytes.data(), bytes.size(), s.groupEndpoint, error))
                s.sendErrorText = error;
            s.idleTempo = s.core->tempo;
            // The last timeline stays published, so captureTimeline goes on giving a running beat
            // after the stop.
            publish(s.core->tempo, s.core->beat, s.core->beatTimeUs);
            s.core.reset();
        }
    }
    s.multicastSocket.close();
    s.unicastSocket.close();
    running.store(false);
    // Cleared after the join, so the network thread cannot store an older count over the zero.
    numPeers.store(0);
    numUnreachable.store(0);
}

void Session::setTempo(double bpm)
{
    if (!(bpm > 0.0))
        return;
    Impl& s = *impl;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.core != nullptr)
    {
        s.core->setTempo(bpm, now());
        // Published right away, so local readers need not wait for the network thread; peers hear
        // of it with the Announce of the next tick.
        publish(s.core->tempo, s.core->beat, s.core->beatTimeUs);
        return;
    }
    // A tempo the core would refuse is refused here too, so a stopped and a running session agree.
    if (bpm < Core::minTempo || bpm > Core::maxTempo)
        return;
    s.idleTempo = bpm;
    const Timeline t = captureTimeline();
    const int64_t at = now();
    // Moves the anchor to now at the old tempo before the new one applies: 1.5 s at 120 bpm adds 3
    // beats, and the beat does not jump.
    publish(bpm, t.beat + static_cast<double>(at - t.timeUs) * t.tempo / 60'000'000.0, at);
}

std::string Session::lastError() const
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    // A start error hides any send failure; a successful start leaves errorText empty, so later
    // send failures show.
    return impl->errorText.empty() ? impl->sendErrorText : impl->errorText;
}

std::vector<std::string> Session::peerNames() const
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->core != nullptr ? impl->core->peerNames() : std::vector<std::string> {};
}

std::vector<std::string> Session::unreachableNames() const
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->core != nullptr ? impl->core->unreachableNames() : std::vector<std::string> {};
}

void Session::handleDatagram(const uint8_t* data, int size, Endpoint from)
{
    if (size <= 0)
        return;
    const auto message = decode(data, static_cast<size_t>(size));
    if (!message)
        return;
    std::vector<Outgoing> out;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        Core& core = *impl->core;
        out = core.receive(*message, from, now());
        publish(core.tempo, core.beat, core.beatTimeUs);
        numPeers.store(core.numPeers());
        numUnreachable.store(static_cast<int>(core.unreachableNames().size()));
    }
    // Called after the lock is released, because send takes the same non-recursive mutex to record
    // a failure.
    send(out);
}

void Session::send(const std::vector<Outgoing>& out)
{
    Impl& s = *impl;
    for (const auto& o : out)
    {
        const auto bytes = encode(o.message);
        std::string error;
        // A failed datagram is noted and the rest are still tried; a later failure replaces the
        // text of an earlier one.
        if (!s.unicastSocket.sendTo(bytes.data(), bytes.size(), o.toGroup ? s.groupEndpoint : o.to, error))
        {
            // The protocol repeats itself, but the user must be able to see why nothing arrives.
            std::lock_guard<std::mutex> lock(s.mutex);
            s.sendErrorText = error;
        }
    }
}

void Session::networkLoop()
{
    Impl& s = *impl;
    uint8_t buffer[datagramCapacity];
    while (!s.stopRequested.load())
    {
        // A null result skips receiving, but the tick below still runs, so Pings, Announces and
        // expiry go on when the network is silent.
        if (UdpSocket::wait(s.multicastSocket, s.unicastSocket, waitMs) != nullptr)
            UdpSocket::receiveInTurn(s.multicastSocket, s.unicastSocket, receivesPerPass, buffer, sizeof buffer,
                                     [this](const uint8_t* data, int size, Endpoint from) { handleDatagram(data, size, from); });
        std::vector<Outgoing> out;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            Core& core = *s.core;
            out = core.tick(now());
            publish(core.tempo, core.beat, core.beatTimeUs);
            numPeers.store(core.numPeers());
            numUnreachable.store(static_cast<int>(core.unreachableNames().size()));
        }
        send(out);
    }
}

} // namespace qsp
