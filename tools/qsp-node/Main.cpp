// qsp-node --name NAME [--tempo BPM] [--port P] [--group G] [--seconds S] [--set-tempo SEC:BPM]...
//
// Runs one tempo-link session and prints, every 100 ms,
//   time_us=<steady us> tempo=<bpm> beat=<beat at time_us> peers=<n> unreachable=<n>
// and on exit the synced peers and the unreachable ones, one name per line under "peers:" and
// "unreachable:". SIGINT and SIGTERM end it like --seconds does, with a goodbye to the network.

#include "netsync/Session.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Set by the signal handler and read by main's loop. It goes from false to true and is never
// cleared, so an early signal is still seen at the loop's next check.
std::atomic<bool> quitRequested { false };

void onSignal(int)
{
    // A signal handler may do very little: a store to a lock-free atomic is allowed, printing is
    // not. The loop does the real shutdown.
    quitRequested.store(true);
}

struct TempoChange
{
    double atSeconds = 0.0;
    double bpm = 0.0;
    bool done = false;
};

int usage(const char* problem)
{
    std::fprintf(stderr,
                 "qsp-node: %s\n"
                 "usage: qsp-node --name NAME [--tempo BPM] [--port P] [--group G] [--seconds S]"
                 " [--set-tempo SEC:BPM]...\n",
                 problem);
    return 2;
}

bool parseNumber(const std::string& text, double& out)
{
    // Without this test an empty text would pass as 0, since strtod would leave end on the closing
    // null.
    if (text.empty())
        return false;
    char* end = nullptr;
    // The whole text has to be a number: "12x" stops at the x and "abc" at its first letter, and
    // both are refused. out is overwritten even then.
    out = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    qsp::Session::Config config;
    bool haveName = false;
    double seconds = -1.0;
    std::vector<TempoChange> changes;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Each option takes a value, so this comes before the name is looked at: a lone unknown
        // option at the end is reported as missing its value.
        if (i + 1 >= argc)
            return usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        double number = 0.0;
        if (arg == "--name")
        {
            config.name = value;
            haveName = true;
        }
        else if (arg == "--tempo")
        {
            // Written as a negated comparison so that "nan", which strtod accepts, is refused too.
            if (!parseNumber(value, number) || !(number > 0.0))
                return usage("--tempo needs a positive number");
            config.tempo = number;
        }
        else if (arg == "--port")
        {
            if (!parseNumber(value, number) || number < 1 || number > 65535 || number != static_cast<int>(number))
                return usage("--port needs a whole number 1..65535");
            config.port = static_cast<uint16_t>(number);
        }
        else if (arg == "--group")
        {
            config.group = value;
        }
        else if (arg == "--seconds")
        {
            if (!parseNumber(value, number) || !(number >= 0.0))
                return usage("--seconds needs a number of seconds");
            seconds = number;
        }
        else if (arg == "--set-tempo")
        {
            // "2:140" gives 2 seconds and 140 BPM. The npos test must come first, because npos + 1
            // wraps to 0 and a plain "140" would then be read as both numbers.
            const auto colon = value.find(':');
            TempoChange c;
            if (colon == std::string::npos || !parseNumber(value.substr(0, colon), c.atSeconds)
                || !parseNumber(value.substr(colon + 1), c.bpm) || !(c.atSeconds >= 0.0) || !(c.bpm > 0.0))
                return usage("--set-tempo needs SEC:BPM");
            changes.push_back(c);
        }
        else
        {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (!haveName)
        return usage("--name is required");

    // Installed before the session starts, so a signal during start() skips the loop but still
    // reaches stop() and the closing lists.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    qsp::Session session(config);
    if (!session.start())
    {
        std::fprintf(stderr, "qsp-node: %s\n", session.lastError().c_str());
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto startedAt = Clock::now();
    // line counts wake-ups from startedAt, so a slow pass does not shift later deadlines. With
    // --seconds 0.25, lines come at about 0, 0.1 and 0.2 s, and the wake-up at 0.3 s ends the
    // loop.
    for (int line = 1; !quitRequested.load(); ++line)
    {
        const double elapsed = std::chrono::duration<double>(Clock::now() - startedAt).count();
        if (seconds >= 0.0 && elapsed >= seconds)
            break;
        // Each change is sent once, in the first pass at or after its time. Changes due in the
        // same pass go out in command-line order.
        for (auto& c : changes)
        {
            if (!c.done && elapsed >= c.atSeconds)
            {
                session.setTempo(c.bpm);
                c.done = true;
            }
        }
        const auto t = session.captureTimeline();
        const int64_t nowUs = qsp::Session::now();
        // Carries the captured beat forward to nowUs: microseconds times beats per minute, over
        // 60,000,000 microseconds a minute. At 120 BPM, 500,000 us add 1 beat.
        const double beat = t.beat + static_cast<double>(nowUs - t.timeUs) * t.tempo / 60'000'000.0;
        std::printf("time_us=%" PRId64 " tempo=%.6f beat=%.9f peers=%d unreachable=%d\n", nowUs, t.tempo, beat,
                    session.numPeers.load(), session.numUnreachable.load());
        // A pipe would otherwise hold lines back in its buffer; a reader gets each one as it is
        // printed.
        std::fflush(stdout);
        std::this_thread::sleep_until(startedAt + std::chrono::milliseconds(100) * line);
    }

    // Both lists are taken before stop(), so they describe the session while it was still running.
    const auto peers = session.peerNames();
    const auto unreachable = session.unreachableNames();
    session.stop();
    std::printf("peers:\n");
    for (const auto& n : peers)
        std::printf("%s\n", n.c_str());
    std::printf("unreachable:\n");
    for (const auto& n : unreachable)
        std::printf("%s\n", n.c_str());
    std::fflush(stdout);
    // Read after stop(), so an error left by the run or by stopping is reported; the exit status
    // stays 0.
    const std::string error = session.lastError();
    if (!error.empty())
        std::fprintf(stderr, "qsp-node: %s\n", error.c_str());
    return 0;
}
