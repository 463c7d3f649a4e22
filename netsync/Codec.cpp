/*
 * Turns a Message into the bytes of one datagram and back. encode appends a 16-byte header and
 * then the body's fields through Writer; decode checks the header, then walks the same fields with
 * Reader and refuses the result if a read ran short. Nothing on the wire names a field, so both
 * functions must keep the same order and widths.
 */
#include "netsync/Codec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace qsp
{
namespace
{

constexpr uint8_t magic[4] = { 'Q', 'S', 'P', '1' };
constexpr uint8_t protocolVersion = 1;

// Appends big-endian values; 32- and 64-bit values go out as 16-bit halves, most significant first.
class Writer
{
public:
    // Holds a reference, so the vector must outlive the Writer.
    explicit Writer(std::vector<uint8_t>& out) : bytes(out) {}

    void u8(uint8_t v) { bytes.push_back(v); }

    void u16(uint16_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xff));
    }

    void u32(uint32_t v)
    {
        u16(static_cast<uint16_t>(v >> 16));
        u16(static_cast<uint16_t>(v & 0xffff));
    }

    void u64(uint64_t v)
    {
        u32(static_cast<uint32_t>(v >> 32));
        u32(static_cast<uint32_t>(v & 0xffffffffu));
    }

    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    // Sends the bit pattern, so f64 in Reader gets back the exact value, NaN and -0.0 included.
    void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }

    void raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }

private:
    std::vector<uint8_t>& bytes;
};

// A cursor over received bytes. A read past the end clears ok and yields 0 (or an empty string);
// nothing is ever read outside [data, data + size).
class Reader
{
public:
    // start must not exceed n, or the subtraction in take wraps; decode checks the size against
    // headerBytes first.
    Reader(const uint8_t* d, size_t n, size_t start) : data(d), size(n), pos(start) {}

    bool ok = true;

    uint8_t u8()
    {
        if (!take(1))
            return 0;
        return data[pos - 1];
    }

    uint16_t u16()
    {
        if (!take(2))
            return 0;
        return static_cast<uint16_t>((data[pos - 2] << 8) | data[pos - 1]);
    }

    uint32_t u32()
    {
        if (!take(4))
            return 0;
        uint32_t v = 0;
        for (size_t i = pos - 4; i < pos; ++i)
            v = (v << 8) | data[i];
        return v;
    }

    uint64_t u64()
    {
        if (!take(8))
            return 0;
        uint64_t v = 0;
        for (size_t i = pos - 8; i < pos; ++i)
            v = (v << 8) | data[i];
        return v;
    }

    int64_t i64() { return static_cast<int64_t>(u64()); }
    double f64() { return std::bit_cast<double>(u64()); }

    std::string str(size_t n)
    {
        if (!take(n))
            return {};
        return std::string(reinterpret_cast<const char*>(data + pos - n), n);
    }

private:
    // Advances pos before the bytes are read, which is why the callers index back from it. Failure
    // sticks: after one short read, a smaller one that would still fit fails too, so no later
    // field is read from the wrong place.
    bool take(size_t n)
    {
        // Compares with the bytes left, since pos + n could overflow.
        if (!ok || size - pos < n)
        {
            ok = false;
            return false;
        }
        pos += n;
        return true;
    }

    const uint8_t* data;
    size_t size;
    size_t pos;
};

} // namespace

std::string cutUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] exists because the text is longer than maxBytes. With 31 ASCII bytes, a two-byte
    // character and maxBytes 32, text[32] is a continuation byte, so end drops to 31 and the whole
    // character goes.
    size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) so the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::vector<uint8_t> encode(const Message& message)
{
    std::vector<uint8_t> out;
    // Room for the largest message: 67 is the Announce port (2), name length (1) and eight 8-byte
    // fields, so 115 bytes with header and full name.
    out.reserve(headerBytes + 67 + maxNameBytes);
    Writer w(out);
    for (uint8_t b : magic)
        w.u8(b);
    w.u8(protocolVersion);
    // Announce goes out as 1 and Bye as 4. Reordering the variant changes the wire format and
    // breaks the match with decode's cases.
    w.u8(static_cast<uint8_t>(message.body.index() + 1));
    // Fills bytes 6 and 7, which puts the sender at offset 8; decode does not look at them.
    w.u16(0);
    w.u64(message.sender);

    if (const auto* a = std::get_if<Announce>(&message.body))
    {
        const std::string name = cutUtf8(a->name, maxNameBytes);
        w.u16(a->port);
        w.u8(static_cast<uint8_t>(name.size()));
        w.raw(name);
        w.u64(a->sessionId);
        w.i64(a->sessionAgeUs);
        w.u64(a->timelineVersion);
        w.u64(a->timelineAuthor);
        w.f64(a->tempo);
        w.f64(a->beat);
        w.i64(a->beatTimeUs);
        w.i64(a->sendTimeUs);
    }
    else if (const auto* p = std::get_if<Ping>(&message.body))
    {
        w.u32(p->seq);
        w.i64(p->sendTimeUs);
    }
    else if (const auto* q = std::get_if<Pong>(&message.body))
    {
        w.u32(q->seq);
        w.i64(q->pingTimeUs);
        w.i64(q->replyTimeUs);
    }
    // Bye matches no branch above: it is the header alone.
    return out;
}

std::optional<Message> decode(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < headerBytes)
        return std::nullopt;
    if (std::memcmp(data, magic, sizeof magic) != 0)
        return std::nullopt;
    if (data[4] != protocolVersion)
        return std::nullopt;

    Reader r(data, size, 8);
    Message m;
    m.sender = r.u64();
    if (m.sender == 0)
        return std::nullopt;

    const uint8_t kind = data[5];
    r = Reader(data, size, headerBytes);
    switch (kind)
    {
        case 1:
        {
            Announce a;
            a.port = r.u16();
            const uint8_t n = r.u8();
            // An overlong name is refused, not cut.
            if (n > maxNameBytes)
                return std::nullopt;
            a.name = r.str(n);
            a.sessionId = r.u64();
            a.sessionAgeUs = r.i64();
            a.timelineVersion = r.u64();
            a.timelineAuthor = r.u64();
            a.tempo = r.f64();
            a.beat = r.f64();
            a.beatTimeUs = r.i64();
            a.sendTimeUs = r.i64();
            // Written so that a NaN tempo fails the test.
            if (!(a.tempo > 0.0 && a.tempo < 10000.0) || !std::isfinite(a.beat))
                return std::nullopt;
            m.body = std::move(a);
            break;
        }
        case 2:
        {
            Ping p;
            p.seq = r.u32();
            p.sendTimeUs = r.i64();
            m.body = p;
            break;
        }
        case 3:
        {
            Pong q;
            q.seq = r.u32();
            q.pingTimeUs = r.i64();
            q.replyTimeUs = r.i64();
            m.body = q;
            break;
        }
        case 4:
            m.body = Bye {};
            break;
        default:
            return std::nullopt;
    }
    // A truncated body leaves zeros in the missing fields, so this test must come before the
    // message is returned.
    if (!r.ok)
        return std::nullopt;
    return m;
}

} // namespace qsp
