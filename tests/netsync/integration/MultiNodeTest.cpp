// Three qsp-node processes in a network namespace made by this test, one of them in a time
// namespace whose monotonic clock runs 5000 s ahead. The namespace has loopback only, with the
// multicast range routed to it. Where the kernel refuses the namespaces the tests are skipped.
//
// Schedule (seconds after alpha starts):
//   0     alpha starts (120 bpm)
//   0.3   bravo (shifted clock, 100 bpm) and charlie (90 bpm) start
//   3.3   bravo sets 128 bpm;  4.8 charlie sets 133 bpm;  6.0 alpha sets 141.5 bpm
//   8.3   bravo ends (goodbye)
//   9.5   charlie is killed with SIGKILL
//   13    alpha ends
//
// A second scenario adds a fourth process, a forger that knows the three nodes' ids from their
// Announces and sends forged Announces, Byes and Pongs with them, and floods made-up ids:
//   0     alpha starts (120 bpm);  0.3 bravo (100 bpm) and charlie (90 bpm) start
//   3     the forger starts, for 7 s
//   6     alpha sets 131 bpm
//   10.5  bravo ends, 11.5 charlie ends, 12 alpha ends (each with a goodbye)

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

using namespace std::chrono_literals;

constexpr int64_t shiftUs = 5'000'000'000;   // bravo's clock offset

struct RunResult
{
    bool started = false;
    bool timedOut = false;
    int status = -1;   // exit code, or -1
};

// Runs argv (searched in PATH) in its own process group, stdout and stderr to the given files,
// for at most `limit`; killed when it overruns.
RunResult run(const std::vector<std::string>& args, std::chrono::seconds limit, const std::string& out = "/dev/null",
              const std::string& err = "/dev/null")
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    RunResult r;
    r.started = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (!r.started)
        return r;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;)
    {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return r;
        if (std::chrono::steady_clock::now() > deadline)
        {
            r.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return r;
        }
        std::this_thread::sleep_for(20ms);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Line
{
    int64_t hostUs = 0;   // time_us mapped onto the test's monotonic clock
    double tempo = 0.0;
    double beat = 0.0;
    int peers = 0;
    int unreachable = 0;
};

struct NodeOutput
{
    std::vector<Line> lines;
    int64_t rawFirstUs = 0;
    std::vector<std::string> peerNames;
    std::vector<std::string> unreachableNames;
};

NodeOutput parse(const std::string& text, int64_t clockShiftUs)
{
    NodeOutput n;
    std::istringstream in(text);
    std::string line;
    int section = 0;
    while (std::getline(in, line))
    {
        long long t = 0;
        Line l;
        if (std::sscanf(line.c_str(), "time_us=%lld tempo=%lf beat=%lf peers=%d unreachable=%d", &t, &l.tempo, &l.beat,
                        &l.peers, &l.unreachable)
            == 5)
        {
            if (n.lines.empty())
                n.rawFirstUs = t;
            l.hostUs = t - clockShiftUs;
            n.lines.push_back(l);
        }
        else if (line == "peers:")
            section = 1;
        else if (line == "unreachable:")
            section = 2;
        else if (section == 1)
            n.peerNames.push_back(line);
        else if (section == 2)
            n.unreachableNames.push_back(line);
    }
    return n;
}

// The node's beat at a host time, from its latest line at or before it (within 150 ms).
std::optional<Line> lineBefore(const NodeOutput& n, int64_t hostUs)
{
    std::optional<Line> best;
    for (const auto& l : n.lines)
        if (l.hostUs <= hostUs && hostUs - l.hostUs < 150'000)
            best = l;
    return best;
}

double beatAt(const Line& l, int64_t hostUs)
{
    return l.beat + static_cast<double>(hostUs - l.hostUs) * l.tempo / 60e6;
}

// The first line at or after `fromUs` that satisfies the condition.
template <typename F>
std::optional<Line> firstLine(const NodeOutput& n, int64_t fromUs, F condition)
{
    for (const auto& l : n.lines)
        if (l.hostUs >= fromUs && condition(l))
            return l;
    return std::nullopt;
}

struct Scenario
{
    std::string skipReason;
    bool shifted = false;
    std::string failure;
    NodeOutput alpha, bravo, charlie;
    std::string statusText;
    std::string errors;
};

std::vector<std::string> netNamespaceCommand()
{
    std::vector<std::vector<std::string>> candidates;
    if (::geteuid() == 0)
        candidates.push_back({ "unshare", "-n" });
    candidates.push_back({ "unshare", "-rn" });
    for (const auto& c : candidates)
    {
        auto probe = c;
        probe.insert(probe.end(), { "sh", "-c", "PATH=/usr/sbin:/sbin:$PATH; ip link set lo up" });
        const RunResult r = run(probe, 20s);
        if (r.started && r.status == 0)
            return c;
    }
    return {};
}

Scenario runScenario(bool wantShift)
{
    Scenario s;
    const auto ns = netNamespaceCommand();
    if (ns.empty())
    {
        s.skipReason = "no network namespace could be made here (unshare -n and unshare -rn both failed: the kernel "
                       "refuses them, or unshare or ip is missing)";
        return s;
    }
    if (wantShift)
    {
        auto probe = ns;
        probe.insert(probe.end(), { "sh", "-c", "unshare -T --monotonic 5000 --fork true" });
        const RunResult r = run(probe, 20s);
        if (!(r.started && r.status == 0))
        {
            s.skipReason = "the kernel refuses time namespaces here (unshare -T --monotonic failed)";
            return s;
        }
        s.shifted = true;
    }

    char dirTemplate[] = "/tmp/qsp-multinode-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (dir == nullptr)
    {
        s.failure = "mkdtemp failed";
        return s;
    }
    const std::string d = dir;
    const std::string node = quoted(QSP_NODE_PATH);
    const std::string shift = s.shifted ? "unshare -T --monotonic 5000 --kill-child " : "";
    const std::string script =
        "PATH=/usr/sbin:/sbin:$PATH\n"
        "ip link set lo up || exit 90\n"
        "ip route add 239.0.0.0/8 dev lo src 127.0.0.1 || exit 91\n"
        "D=" + quoted(d) + "\n"
        + node + " --name alpha --tempo 120 --seconds 13 --set-tempo 6:141.5 >\"$D/alpha.out\" 2>\"$D/alpha.err\" &\n"
        "A=$!\n"
        "sleep 0.3\n"
        + shift + node + " --name bravo --tempo 100 --seconds 8 --set-tempo 3:128 >\"$D/bravo.out\" 2>\"$D/bravo.err\" &\n"
        "B=$!\n"
        + node + " --name charlie --tempo 90 --seconds 30 --set-tempo 4.5:133 >\"$D/charlie.out\" 2>\"$D/charlie.err\" &\n"
        "C=$!\n"
        "sleep 9.2\n"
        "kill -9 $C\n"
        "wait $A; echo \"alpha $?\" >>\"$D/status\"\n"
        "wait $B; echo \"bravo $?\" >>\"$D/status\"\n";
    auto command = ns;
    command.insert(command.end(), { "sh", "-c", script });
    const RunResult r = run(command, 60s, d + "/script.out", d + "/script.err");
    if (!r.started || r.timedOut || r.status != 0)
        s.failure = "the scenario script failed (status " + std::to_string(r.status) + (r.timedOut ? ", timed out" : "")
                    + "): " + readFile(d + "/script.err");

    s.alpha = parse(readFile(d + "/alpha.out"), 0);
    s.bravo = parse(readFile(d + "/bravo.out"), s.shifted ? shiftUs : 0);
    s.charlie = parse(readFile(d + "/charlie.out"), 0);
    s.statusText = readFile(d + "/status");
    s.errors = readFile(d + "/alpha.err") + readFile(d + "/bravo.err") + readFile(d + "/charlie.err");
    for (const char* f : { "alpha.out", "alpha.err", "bravo.out", "bravo.err", "charlie.out", "charlie.err", "status",
                           "script.out", "script.err" })
        ::unlink((d + "/" + f).c_str());
    ::rmdir(d.c_str());
    return s;
}

struct ForgedScenario
{
    std::string skipReason;
    std::string failure;
    NodeOutput alpha, bravo, charlie;
    std::string forger;
    std::string errors;
};

ForgedScenario runForgedScenario()
{
    ForgedScenario s;
    const auto ns = netNamespaceCommand();
    if (ns.empty())
    {
        s.skipReason = "no network namespace could be made here (unshare -n and unshare -rn both failed)";
        return s;
    }
    char dirTemplate[] = "/tmp/qsp-forged-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (dir == nullptr)
    {
        s.failure = "mkdtemp failed";
        return s;
    }
    const std::string d = dir;
    const std::string node = quoted(QSP_NODE_PATH);
    const std::string script =
        "PATH=/usr/sbin:/sbin:$PATH\n"
        "ip link set lo up || exit 90\n"
        "ip route add 239.0.0.0/8 dev lo src 127.0.0.1 || exit 91\n"
        "D=" + quoted(d) + "\n"
        + node + " --name alpha --tempo 120 --seconds 12 --set-tempo 6:131 >\"$D/alpha.out\" 2>\"$D/alpha.err\" &\n"
        "A=$!\n"
        "sleep 0.3\n"
        + node + " --name bravo --tempo 100 --seconds 10.2 >\"$D/bravo.out\" 2>\"$D/bravo.err\" &\n"
        "B=$!\n"
        + node + " --name charlie --tempo 90 --seconds 11.2 >\"$D/charlie.out\" 2>\"$D/charlie.err\" &\n"
        "C=$!\n"
        "sleep 2.7\n"
        + quoted(QSP_FORGER_PATH) + " --seconds 7 --flood 64 >\"$D/forger.out\" 2>\"$D/forger.err\" || exit 92\n"
        "wait $A || exit 93\n"
        "wait $B || exit 94\n"
        "wait $C || exit 95\n";
    auto command = ns;
    command.insert(command.end(), { "sh", "-c", script });
    const RunResult r = run(command, 60s, d + "/script.out", d + "/script.err");
    if (!r.started || r.timedOut || r.status != 0)
        s.failure = "the scenario script failed (status " + std::to_string(r.status) + (r.timedOut ? ", timed out" : "")
                    + "): " + readFile(d + "/script.err") + readFile(d + "/forger.err");
    s.alpha = parse(readFile(d + "/alpha.out"), 0);
    s.bravo = parse(readFile(d + "/bravo.out"), 0);
    s.charlie = parse(readFile(d + "/charlie.out"), 0);
    s.forger = readFile(d + "/forger.out");
    s.errors = readFile(d + "/alpha.err") + readFile(d + "/bravo.err") + readFile(d + "/charlie.err");
    for (const char* f : { "alpha.out", "alpha.err", "bravo.out", "bravo.err", "charlie.out", "charlie.err", "forger.out",
                           "forger.err", "script.out", "script.err" })
        ::unlink((d + "/" + f).c_str());
    ::rmdir(d.c_str());
    return s;
}

class MultiNode : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { scenario = new Scenario(runScenario(true)); }
    static void TearDownTestSuite()
    {
        delete scenario;
        scenario = nullptr;
    }

    void SetUp() override
    {
        if (!scenario->skipReason.empty())
            GTEST_SKIP() << "multi-process tempo-link test skipped: " << scenario->skipReason;
        ASSERT_TRUE(scenario->failure.empty()) << scenario->failure;
        ASSERT_GT(scenario->alpha.lines.size(), 100u) << scenario->errors;
        ASSERT_GT(scenario->bravo.lines.size(), 60u) << scenario->errors;
        ASSERT_GT(scenario->charlie.lines.size(), 60u) << scenario->errors;
    }

    static const NodeOutput& alpha() { return scenario->alpha; }
    static const NodeOutput& bravo() { return scenario->bravo; }
    static const NodeOutput& charlie() { return scenario->charlie; }

    // Host time of the first line at which all three nodes report both others as peers.
    static int64_t allSyncedAt()
    {
        for (const auto& l : alpha().lines)
        {
            if (l.peers != 2)
                continue;
            const auto b = firstLine(bravo(), l.hostUs - 100'000, [](const Line& x) { return x.peers == 2; });
            const auto c = firstLine(charlie(), l.hostUs - 100'000, [](const Line& x) { return x.peers == 2; });
            if (b && c && b->hostUs <= l.hostUs + 100'000 && c->hostUs <= l.hostUs + 100'000)
                return std::max({ l.hostUs, b->hostUs, c->hostUs });
        }
        return -1;
    }

    static Scenario* scenario;
};

Scenario* MultiNode::scenario = nullptr;

TEST_F(MultiNode, ThreeNodesFindEachOtherAndAgreeOnTempoAndBeat)
{
    const int64_t joined = charlie().lines.front().hostUs;
    const int64_t synced = allSyncedAt();
    ASSERT_GT(synced, 0) << "the nodes never all saw each other";
    std::printf("time to sync: %.0f ms after the last node started (100 ms print resolution)\n", (synced - joined) / 1000.0);
    // The protocol's own timing (sync within half a second, tempo changes within a tick) is pinned
    // on a virtual clock in the simulated-network tests; three real processes on a busy machine
    // are held only to bounds that still tell a working link from a stuck one.
    EXPECT_LT(synced - joined, 5'000'000);
    // One tempo: the oldest session (alpha's, 120 bpm) wins before anyone changes it.
    for (const NodeOutput* n : { &alpha(), &bravo(), &charlie() })
    {
        const auto l = lineBefore(*n, synced + 300'000);
        ASSERT_TRUE(l.has_value());
        EXPECT_EQ(l->tempo, 120.0);
    }

    // Compare on alpha's lines while all three run, away from the tempo changes.
    const int64_t until = bravo().lines.back().hostUs - 200'000;
    double worst = 0.0;
    int compared = 0;
    for (const auto& a : alpha().lines)
    {
        if (a.hostUs < synced + 500'000 || a.hostUs > until)
            continue;
        const auto b = lineBefore(bravo(), a.hostUs);
        const auto c = lineBefore(charlie(), a.hostUs);
        if (!b || !c)
            continue;
        EXPECT_EQ(a.unreachable + b->unreachable + c->unreachable, 0);
        if (b->tempo != a.tempo || c->tempo != a.tempo)
            continue;  // a tempo change between the two prints
        worst = std::max({ worst, std::abs(beatAt(*b, a.hostUs) - a.beat), std::abs(beatAt(*c, a.hostUs) - a.beat) });
        ++compared;
    }
    std::printf("beat agreement: worst difference %.6f beat over %d comparisons\n", worst, compared);
    EXPECT_GT(compared, 40);
    EXPECT_LT(worst, 0.001);
}

TEST_F(MultiNode, ATempoChangeOnAnyNodeReachesEveryNode)
{
    struct Change
    {
        const NodeOutput* author;
        double bpm;
    };
    const Change changes[] = { { &bravo(), 128.0 }, { &charlie(), 133.0 }, { &alpha(), 141.5 } };
    int64_t worst = 0;
    for (const auto& c : changes)
    {
        const auto made = firstLine(*c.author, 0, [&](const Line& l) { return l.tempo == c.bpm; });
        ASSERT_TRUE(made.has_value()) << c.bpm;
        for (const NodeOutput* n : { &alpha(), &bravo(), &charlie() })
        {
            const auto seen = firstLine(*n, made->hostUs - 100'000, [&](const Line& l) { return l.tempo == c.bpm; });
            ASSERT_TRUE(seen.has_value()) << c.bpm;
            worst = std::max(worst, seen->hostUs - made->hostUs);
        }
    }
    std::printf("tempo change reached every node within %.0f ms of its author printing it (100 ms print resolution)\n",
                worst / 1000.0);
    EXPECT_LT(worst, 2'000'000);
    EXPECT_EQ(alpha().lines.back().tempo, 141.5);
}

TEST_F(MultiNode, ANodeThatSaysGoodbyeIsDroppedAtOnce)
{
    EXPECT_NE(scenario->statusText.find("bravo 0"), std::string::npos) << scenario->statusText;
    const int64_t last = bravo().lines.back().hostUs;
    for (const NodeOutput* n : { &alpha(), &charlie() })
    {
        const auto dropped = firstLine(*n, last, [](const Line& l) { return l.peers == 1; });
        ASSERT_TRUE(dropped.has_value());
        // Its goodbye goes out within a print interval of its last line; expiry would take 2 s from
        // its last message, which is later than its last line.
        EXPECT_LT(dropped->hostUs - last, 1'500'000);
    }
    // On its way out it listed the two others and nobody unreachable.
    auto names = bravo().peerNames;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "alpha", "charlie" }));
    EXPECT_TRUE(bravo().unreachableNames.empty());
}

TEST_F(MultiNode, AKilledNodeIsDroppedAfterTheExpiryTime)
{
    const int64_t killed = charlie().lines.back().hostUs;
    const auto stillThere = lineBefore(alpha(), killed + 1'500'000);
    ASSERT_TRUE(stillThere.has_value());
    EXPECT_EQ(stillThere->peers, 1) << "dropped before the expiry time";
    const auto dropped = firstLine(alpha(), killed, [](const Line& l) { return l.peers == 0; });
    ASSERT_TRUE(dropped.has_value());
    std::printf("killed node dropped %.0f ms after its last line\n", (dropped->hostUs - killed) / 1000.0);
    EXPECT_GE(dropped->hostUs - killed, 1'600'000);
    EXPECT_LE(dropped->hostUs - killed, 4'000'000) << "expired, however late a busy machine ran the check";
    // Alone at the end, alpha lists nobody and exits cleanly.
    EXPECT_TRUE(alpha().peerNames.empty());
    EXPECT_TRUE(alpha().unreachableNames.empty());
    EXPECT_NE(scenario->statusText.find("alpha 0"), std::string::npos) << scenario->statusText;
}

TEST_F(MultiNode, ANodeWithAShiftedMonotonicClockStillAgrees)
{
    if (!scenario->shifted)
        GTEST_SKIP() << "time namespaces are not available";
    // The shift really applied: bravo's raw clock reads about 5000 s more than alpha's.
    const int64_t difference = bravo().rawFirstUs - alpha().lines.front().hostUs;
    EXPECT_GT(difference, shiftUs);
    EXPECT_LT(difference, shiftUs + 2'000'000);
    // Mapped back, bravo's lines fall inside alpha's run, and its beats agree (checked above on
    // every line; here once more on bravo's own lines).
    double worst = 0.0;
    int compared = 0;
    for (const auto& b : bravo().lines)
    {
        const auto a = lineBefore(alpha(), b.hostUs);
        if (!a || a->tempo != b.tempo || b.peers != 2 || b.hostUs < allSyncedAt() + 500'000)
            continue;
        worst = std::max(worst, std::abs(beatAt(*a, b.hostUs) - b.beat));
        ++compared;
    }
    EXPECT_GT(compared, 30);
    EXPECT_LT(worst, 0.001);
}

TEST(QspNode, AFailedStartExitsNonZeroWithTheReason)
{
    char name[] = "/tmp/qsp-node-err-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const RunResult r = run({ QSP_NODE_PATH, "--name", "x", "--group", "300.1.1.1", "--seconds", "1" }, 20s, "/dev/null", name);
    const std::string err = readFile(name);
    ::unlink(name);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(err, "qsp-node: bad multicast group 300.1.1.1\n");

    const RunResult usage = run({ QSP_NODE_PATH, "--tempo", "120" }, 20s);
    EXPECT_EQ(usage.status, 2);
}

class ForgedPeers : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { scenario = new ForgedScenario(runForgedScenario()); }
    static void TearDownTestSuite()
    {
        delete scenario;
        scenario = nullptr;
    }

    void SetUp() override
    {
        if (!scenario->skipReason.empty())
            GTEST_SKIP() << "multi-process tempo-link test skipped: " << scenario->skipReason;
        ASSERT_TRUE(scenario->failure.empty()) << scenario->failure;
        for (const NodeOutput* n : nodes())
            ASSERT_GT(n->lines.size(), 90u) << scenario->errors;
    }

    static std::vector<const NodeOutput*> nodes() { return { &scenario->alpha, &scenario->bravo, &scenario->charlie }; }
    // The forger runs from 3 s to 10 s after alpha's first line (the script's schedule).
    static int64_t attackStart() { return scenario->alpha.lines.front().hostUs + 3'000'000; }
    static int64_t attackEnd() { return scenario->alpha.lines.front().hostUs + 10'000'000; }

    static ForgedScenario* scenario;
};

ForgedScenario* ForgedPeers::scenario = nullptr;

TEST_F(ForgedPeers, TheForgerLearnedEveryIdAndNoPingWasDivertedToIt)
{
    long ids = -1, sent = -1, diverted = -1;
    ASSERT_EQ(std::sscanf(scenario->forger.c_str(), "ids=%ld sent=%ld diverted_pings=%ld", &ids, &sent, &diverted), 3)
        << scenario->forger;
    std::printf("forger: %s", scenario->forger.c_str());
    EXPECT_EQ(ids, 3);
    EXPECT_GT(sent, 1000);
    EXPECT_EQ(diverted, 0);
}

TEST_F(ForgedPeers, ThreeNodesStaySyncedOnTheirOwnTempoThroughTheAttack)
{
    // Synced before the forger starts, and never a peer lost or the forged tempo taken while it
    // runs: every line of every node in the attack shows both others and an honest tempo.
    for (const NodeOutput* n : nodes())
    {
        const auto synced = firstLine(*n, 0, [](const Line& l) { return l.peers == 2; });
        ASSERT_TRUE(synced.has_value());
        EXPECT_LT(synced->hostUs, attackStart());
        int checked = 0;
        for (const auto& l : n->lines)
        {
            if (l.hostUs < attackStart() || l.hostUs > attackEnd())
                continue;
            EXPECT_EQ(l.peers, 2) << "at " << (l.hostUs - attackStart()) / 1000 << " ms into the attack";
            EXPECT_TRUE(l.tempo == 120.0 || l.tempo == 131.0) << l.tempo;
            ++checked;
        }
        EXPECT_GT(checked, 50);
    }

    // The beats agree as they do without a forger.
    double worst = 0.0;
    int compared = 0;
    for (const auto& a : scenario->alpha.lines)
    {
        if (a.hostUs < attackStart() || a.hostUs > attackEnd())
            continue;
        const auto b = lineBefore(scenario->bravo, a.hostUs);
        const auto c = lineBefore(scenario->charlie, a.hostUs);
        if (!b || !c || b->tempo != a.tempo || c->tempo != a.tempo)
            continue;
        worst = std::max({ worst, std::abs(beatAt(*b, a.hostUs) - a.beat), std::abs(beatAt(*c, a.hostUs) - a.beat) });
        ++compared;
    }
    std::printf("beat agreement under attack: worst difference %.6f beat over %d comparisons\n", worst, compared);
    EXPECT_GT(compared, 40);
    EXPECT_LT(worst, 0.001);
}

TEST_F(ForgedPeers, AnHonestTempoChangeStillReachesEveryNode)
{
    const auto made = firstLine(scenario->alpha, 0, [](const Line& l) { return l.tempo == 131.0; });
    ASSERT_TRUE(made.has_value());
    for (const NodeOutput* n : nodes())
    {
        const auto seen = firstLine(*n, made->hostUs - 100'000, [](const Line& l) { return l.tempo == 131.0; });
        ASSERT_TRUE(seen.has_value());
        EXPECT_LT(seen->hostUs - made->hostUs, 2'000'000);
        EXPECT_EQ(n->lines.back().tempo, 131.0);
    }
    // The first to leave listed the two others as synced peers on its way out.
    auto names = scenario->bravo.peerNames;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "alpha", "charlie" }));
}

} // namespace
