/*
 * Pins the datagram format down from both sides: fixed byte arrays fix what encode writes, and
 * decode is then held to reading exactly that. The helpers build messages, encode them and
 * overwrite single bytes or doubles at known offsets, so the tests depend on the layout the first
 * two of them spell out. Later tests cover round trips, name shortening, each reason for refusal,
 * and bytes that must not matter. The last one feeds decode random and mutated datagrams and
 * compares every accepted one with its own re-encoding. The tests share no mutable state and can
 * run in any order.
 */
#include "netsync/Codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace
{

using qsp::Announce;
using qsp::Bye;
using qsp::Message;
using qsp::Ping;
using qsp::Pong;
using Bytes = std::vector<uint8_t>;

Announce sampleAnnounce()
{
    // Nearly every integer byte differs from its neighbours, so a swapped or shifted field shows
    // up in the layout test. The negative age and the two int64 limits exercise the sign bit, and
    // 128.5 and -3.25 are exact in binary, so their bytes can be written by hand.
    Announce a;
    a.port = 0xBEEF;
    a.name = "deck";
    a.sessionId = 0x0102030405060708ull;
    a.sessionAgeUs = -2;
    a.timelineVersion = 0x1112131415161718ull;
    a.timelineAuthor = 0x2122232425262728ull;
    a.tempo = 128.5;
    a.beat = -3.25;
    a.beatTimeUs = std::numeric_limits<int64_t>::min();
    a.sendTimeUs = std::numeric_limits<int64_t>::max();
    return a;
}

// The body parameter has the type of the message's own field, so a caller can pass an Announce,
// Ping, Pong or Bye directly and it converts to the right alternative.
Message message(uint64_t sender, decltype(Message::body) body)
{
    Message m;
    m.sender = sender;
    m.body = std::move(body);
    return m;
}

// Overwrites eight bytes, most significant first: i = 0 shifts by 56 and i = 7 by 0. The buffer
// must already reach at + 8, since nothing is appended.
void putU64(Bytes& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

std::optional<Message> decodeBytes(const Bytes& b)
{
    return qsp::decode(b.data(), b.size());
}

TEST(Codec, AnnounceHasTheExactByteLayout)
{
    const Bytes wire = qsp::encode(message(0xA1A2A3A4A5A6A7A8ull, sampleAnnounce()));
    const Bytes expected = {
        'Q', 'S', 'P', '1', 1, 1, 0, 0,                           // magic, version, kind, reserved
        0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,           // sender
        0xBE, 0xEF, 4, 'd', 'e', 'c', 'k',                        // port, name length, name
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,           // session id
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,           // session age -2
        0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,           // timeline version
        0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,           // timeline author
        0x40, 0x60, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,           // tempo 128.5
        0xC0, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,           // beat -3.25
        0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,           // beat time: int64 min
        0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,           // send time: int64 max
    };
    EXPECT_EQ(wire, expected);
    // 16 header bytes, 2 for the port, 1 for the name length and eight 8-byte fields make 83; the
    // four letters of "deck" come on top.
    EXPECT_EQ(wire.size(), 83u + 4u);
}

TEST(Codec, PingPongAndByeHaveTheExactByteLayout)
{
    const Bytes ping = qsp::encode(message(1, Ping { 0xDEADBEEF, 0x0102030405060708 }));
    // 28 bytes: the 16-byte header, a 4-byte number and an 8-byte one. A Pong adds another 8 and
    // has 36, while a Bye is the header alone.
    const Bytes expectedPing = { 'Q', 'S', 'P', '1', 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_EQ(ping, expectedPing);

    const Bytes pong = qsp::encode(message(2, Pong { 7, -1, 0x10 }));
    const Bytes expectedPong = { 'Q', 'S', 'P', '1', 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 7,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x10 };
    EXPECT_EQ(pong, expectedPong);

    const Bytes bye = qsp::encode(message(3, Bye {}));
    const Bytes expectedBye = { 'Q', 'S', 'P', '1', 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3 };
    EXPECT_EQ(bye, expectedBye);
}

TEST(Codec, EveryKindRoundTrips)
{
    Announce longest = sampleAnnounce();
    longest.name = std::string(32, 'n');
    // Apart from the name this keeps the default field values, so the defaults must themselves
    // pass decode's checks, a tempo above 0 and below 10000 among them.
    Announce empty;
    empty.name = "";
    Announce extremes = sampleAnnounce();
    extremes.sessionAgeUs = std::numeric_limits<int64_t>::min();
    extremes.timelineVersion = std::numeric_limits<uint64_t>::max();
    extremes.tempo = 9999.99;
    extremes.beat = -1.0e300;

    const std::vector<Message> cases = {
        message(1, sampleAnnounce()),
        message(std::numeric_limits<uint64_t>::max(), longest),
        message(5, empty),
        message(6, extremes),
        message(7, Ping { 0, 0 }),
        message(8, Ping { 0xFFFFFFFF, -123456789 }),
        message(9, Pong { 42, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max() }),
        message(10, Bye {}),
    };
    for (const auto& m : cases)
    {
        const Bytes wire = qsp::encode(m);
        const auto back = decodeBytes(wire);
        // Asserted rather than expected, because the next line dereferences the result. The
        // variant index plus one is the kind byte: Announce is 1 and Bye is 4.
        ASSERT_TRUE(back.has_value()) << "kind " << m.body.index() + 1;
        EXPECT_EQ(*back, m) << "kind " << m.body.index() + 1;
    }
}

TEST(Codec, LongNamesAreCutToThirtyTwoBytesOnACharacterBoundary)
{
    struct Case
    {
        std::string name;
        std::string sent;
    };
    const std::string e = "\xC3\xA9";           // two bytes
    const std::string euro = "\xE2\x82\xAC";    // three bytes
    // The limit counts bytes, not characters. 30 letters plus the euro sign make 33 bytes; a cut
    // at 32 would leave two bytes of the sign, so the whole sign goes and 30 remain. With 29
    // letters the sign ends exactly at 32 and only the "z" is lost.
    const Case cases[] = {
        { std::string(40, 'x'), std::string(32, 'x') },
        { std::string(30, 'x') + e, std::string(30, 'x') + e },     // 32 bytes: kept whole
        { std::string(31, 'x') + e, std::string(31, 'x') },         // é would straddle byte 32
        { std::string(30, 'x') + euro, std::string(30, 'x') },
        { std::string(29, 'x') + euro + "z", std::string(29, 'x') + euro },
    };
    for (const auto& c : cases)
    {
        Announce a;
        a.name = c.name;
        const Bytes wire = qsp::encode(message(1, a));
        const std::string& expected = c.sent;
        // Byte 18 is the name length, after the 16-byte header and the 2-byte port. It must hold
        // the shortened length, or every field behind the name would be read from the wrong place.
        EXPECT_EQ(wire[18], expected.size()) << c.name;
        EXPECT_EQ(wire.size(), 83 + expected.size());
        const auto back = decodeBytes(wire);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::get<Announce>(back->body).name, expected);
    }
}

// A valid datagram of each kind, to break one rule at a time.
Bytes validAnnounce()
{
    return qsp::encode(message(0x55, sampleAnnounce()));
}

// Works on a copy, so one valid datagram serves many cases. The bit cast carries NaN, the
// infinities and -0 over unchanged.
Bytes withDouble(Bytes b, size_t at, double v)
{
    putU64(b, at, std::bit_cast<uint64_t>(v));
    return b;
}

TEST(Codec, DecodingRejectsEveryBrokenRule)
{
    const size_t n = 4;                     // the sample name "deck"
    // The name starts at byte 19 and four 8-byte fields follow it, so the tempo lies at 19 + n +
    // 32, here 55, and the beat 8 bytes later at 63. Both hold only for a four-letter name.
    const size_t tempoAt = 51 + n;
    const size_t beatAt = 59 + n;
    const Bytes announce = validAnnounce();
    const Bytes ping = qsp::encode(message(0x55, Ping { 1, 2 }));
    const Bytes pong = qsp::encode(message(0x55, Pong { 1, 2, 3 }));
    const Bytes bye = qsp::encode(message(0x55, Bye {}));

    auto changed = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    // An Announce whose length byte says 33 and that holds 33 name bytes and every field.
    Bytes name33 = validAnnounce();
    name33[18] = 33;
    // 29 more letters bring the name to 33 and the datagram to 116 bytes, so it is complete and
    // only the limit on the name length can refuse it.
    name33.insert(name33.begin() + 19, 29, 'q');

    struct Case
    {
        const char* what;
        Bytes datagram;
    };
    // The size cases stop one byte short of a full Bye, Announce, Ping or Pong, or right after the
    // header. The sender 0 cases need encode to write such a message without complaint, as one of
    // them then changes byte 5 of the result.
    const Case rejected[] = {
        { "empty", {} },
        { "15 bytes", cut(bye, 15) },
        { "magic", changed(bye, 3, '2') },
        { "magic case", changed(bye, 0, 'q') },
        { "version 0", changed(bye, 4, 0) },
        { "version 2", changed(bye, 4, 2) },
        { "sender 0", qsp::encode(message(0, Bye {})) },
        { "sender 0 before a bad kind", changed(qsp::encode(message(0, Bye {})), 5, 9) },
        { "kind 0", changed(bye, 5, 0) },
        { "kind 5", changed(bye, 5, 5) },
        { "kind 255", changed(bye, 5, 255) },
        { "name length 33", name33 },
        { "name length 255", changed(announce, 18, 255) },
        { "announce one byte short", cut(announce, announce.size() - 1) },
        { "announce header only", cut(announce, 16) },
        { "announce cut inside the name", cut(announce, 20) },
        { "tempo 0", withDouble(announce, tempoAt, 0.0) },
        { "tempo -0", withDouble(announce, tempoAt, -0.0) },
        { "tempo negative", withDouble(announce, tempoAt, -120.0) },
        { "tempo 10000", withDouble(announce, tempoAt, 10000.0) },
        { "tempo NaN", withDouble(announce, tempoAt, std::nan("")) },
        { "tempo infinite", withDouble(announce, tempoAt, INFINITY) },
        { "beat infinite", withDouble(announce, beatAt, INFINITY) },
        { "beat -infinite", withDouble(announce, beatAt, -INFINITY) },
        { "beat NaN", withDouble(announce, beatAt, std::nan("")) },
        { "ping 27 bytes", cut(ping, 27) },
        { "ping header only", cut(ping, 16) },
        { "pong 35 bytes", cut(pong, 35) },
    };
    for (const auto& c : rejected)
        EXPECT_FALSE(decodeBytes(c.datagram).has_value()) << c.what;

    // The permitted side of the same limits: the tempo range excludes both 0 and 10000, a beat
    // need only be finite, and a name may fill all 32 bytes.
    const Case accepted[] = {
        { "tempo 9999.99", withDouble(announce, tempoAt, 9999.99) },
        { "smallest tempo", withDouble(announce, tempoAt, std::numeric_limits<double>::denorm_min()) },
        { "huge finite beat", withDouble(announce, beatAt, -std::numeric_limits<double>::max()) },
        { "reserved bytes set", changed(changed(announce, 6, 0xFF), 7, 0x81) },
        { "bye of 16 bytes", bye },
        { "name length 32", qsp::encode(message(9, Announce { 1, std::string(32, 'a') })) },
    };
    for (const auto& c : accepted)
        EXPECT_TRUE(decodeBytes(c.datagram).has_value()) << c.what;
}

TEST(Codec, BytesAfterTheLastFieldAreIgnored)
{
    Bytes ping = qsp::encode(message(0x77, Ping { 9, 1000 }));
    ping.resize(40, 0xAB);
    const auto m = decodeBytes(ping);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, message(0x77, Ping { 9, 1000 }));

    Bytes bye = qsp::encode(message(0x78, Bye {}));
    bye.resize(1500, 0xFF);
    // Compares the optional itself with a message, so a refused datagram fails the test instead of
    // being dereferenced.
    EXPECT_EQ(decodeBytes(bye), message(0x78, Bye {}));
}

TEST(Codec, ReservedBytesDoNotChangeTheMessage)
{
    Bytes wire = validAnnounce();
    const auto plain = decodeBytes(wire);
    for (int v : { 0x01, 0x80, 0xFF })
    {
        // The pairs are 01 FE, 80 7F and FF 00, so both bytes vary at once.
        wire[6] = static_cast<uint8_t>(v);
        wire[7] = static_cast<uint8_t>(255 - v);
        EXPECT_EQ(decodeBytes(wire), plain);
    }
}

// Random datagrams and mutations of valid ones. Every accepted datagram must encode back to its
// own leading bytes (with the reserved bytes cleared): decode reads exactly the layout encode
// writes, and nothing outside the buffer is touched (the sanitizer builds check that part).
TEST(Codec, DecodeSurvivesRandomAndMutatedDatagrams)
{
    // The fixed seed repeats the same sequence on each run, so the iteration number in a failure
    // message leads back to the same datagram.
    std::mt19937_64 rng(0x51535031);
    const std::vector<Bytes> seeds = {
        validAnnounce(),
        qsp::encode(message(3, Announce {})),
        qsp::encode(message(4, Ping { 5, 6 })),
        qsp::encode(message(5, Pong { 7, 8, 9 })),
        qsp::encode(message(6, Bye {})),
    };
    // Ends the loop early on slow builds; the count checked at the end still demands more than
    // 10000 rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int accepted = 0;
    int iterations = 0;
    for (; iterations < 300000 && std::chrono::steady_clock::now() < deadline; ++iterations)
    {
        Bytes b;
        if (rng() % 4 == 0)
        {
            b.resize(rng() % 140);
            for (auto& x : b)
                x = static_cast<uint8_t>(rng());
            // Random bytes almost never carry the right magic, so half of those long enough get a
            // valid start and a kind from 1 to 4, which takes decode on to the fields.
            if (b.size() >= 6 && rng() % 2 == 0)
            {
                b[0] = 'Q', b[1] = 'S', b[2] = 'P', b[3] = '1', b[4] = 1;
                b[5] = static_cast<uint8_t>(1 + rng() % 4);
            }
        }
        else
        {
            b = seeds[rng() % seeds.size()];
            const int flips = 1 + static_cast<int>(rng() % 4);
            // A cut can leave nothing, and the modulo by the size in the next round would then
            // divide by zero.
            for (int f = 0; f < flips && !b.empty(); ++f)
            {
                switch (rng() % 4)
                {
                    case 0: b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                    case 1: b[rng() % b.size()] = static_cast<uint8_t>(rng()); break;
                    case 2: b.resize(rng() % (b.size() + 1)); break;
                    default: b.push_back(static_cast<uint8_t>(rng())); break;
                }
            }
        }
        // Decode from an exactly sized heap copy, so a read past the end is a sanitizer error (an
        // empty datagram gets a zero-byte block, which no read may touch either).
        auto exact = std::make_unique<uint8_t[]>(b.size());
        std::copy(b.begin(), b.end(), exact.get());
        const auto m = qsp::decode(exact.get(), b.size());
        if (!m)
            continue;
        ++accepted;
        const Bytes again = qsp::encode(*m);
        // Must hold before the prefix is taken, which would otherwise run past the end of b.
        // Trailing bytes are ignored by decode, so the re-encoding may be shorter.
        ASSERT_LE(again.size(), b.size());
        Bytes prefix(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(again.size()));
        prefix[6] = prefix[7] = 0;
        ASSERT_EQ(again, prefix) << "iteration " << iterations;
        ASSERT_EQ(qsp::decode(again.data(), again.size()), m);
    }
    EXPECT_GT(iterations, 10000);
    // Without enough accepted datagrams the comparisons above would hardly run, and the test would
    // pass while proving little.
    EXPECT_GT(accepted, 100);
}

} // namespace
