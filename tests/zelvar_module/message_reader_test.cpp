// The console side's message reader: a good stream in arbitrary pieces, and
// every kind of malformed or out-of-order input ending in an error.
#include "message_reader.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zelvar;
using namespace zelvar::wire;
using Kind = MessageReader::Kind;
using Bytes = std::vector<std::uint8_t>;

void append(Bytes& to, const Bytes& m)
{
    to.insert(to.end(), m.begin(), m.end());
}

// Writes the magic, type and length words exactly as given, then the payload, so a test can pair
// any header with any payload, including a length that does not match it.
void appendRaw(Bytes& to, std::uint32_t magic, std::uint32_t type, std::uint32_t length,
               const Bytes& payload = {})
{
    // The three words sit at offsets 0, 4 and 8 of the header.
    std::uint8_t head[kHeaderBytes];
    putU32(head, magic);
    putU32(head + 4, type);
    putU32(head + 8, length);
    to.insert(to.end(), head, head + kHeaderBytes);
    append(to, payload);
}

// Emits a frame data head for band, offset and length, followed by length copies of fill, so the
// test can tell which band a byte came from.
void appendChunk(Bytes& to, std::uint32_t band, std::uint32_t offset, std::uint32_t length,
                 std::uint8_t fill)
{
    auto head = makeFrameDataHead(band, offset, length);
    to.insert(to.end(), head.begin(), head.end());
    to.insert(to.end(), length, fill);
}

// Bands from..downTo, each in chunks of chunkBytes, band b filled with the byte b + 1.
void appendBands(Bytes& to, std::uint32_t chunkBytes, int from = 5, int downTo = 0)
{
    // Bands go from the highest number down, which is the only order the reader accepts. The last
    // chunk of a band is cut to kBandBytes - off when chunkBytes does not divide the band.
    for (int band = from; band >= downTo; --band)
        for (std::uint32_t off = 0; off < kBandBytes; off += chunkBytes)
            appendChunk(to, std::uint32_t(band), off, std::min(chunkBytes, kBandBytes - off),
                        std::uint8_t(band + 1));
}

// Every stream fed to the reader must begin with an accepted greeting answer, since a config
// before it is an error.
Bytes greeted()
{
    return makeHelloAck(kHelloAccepted);
}

// Collects what one run of the reader produced. frame starts as kFrameBytes zeros and receives
// every byte the reader directs into the frame.
struct Feed {
    std::vector<MessageReader::Result> results; // everything but None and FrameData
    Bytes frame = Bytes(kFrameBytes, 0);
    bool error = false;
};

// Feeds the stream in random pieces of 1..maxPiece bytes.
Feed feed(const Bytes& stream, std::uint32_t maxPiece, unsigned seed = 1)
{
    // The same seed splits the stream the same way on every run, so a failure for one piece size
    // can be reproduced.
    Feed run;
    MessageReader reader;
    std::mt19937 rng(seed);
    std::size_t pos = 0;
    // Stops at the first error, so an error row never has bytes fed after the reader has rejected
    // the stream.
    while (pos < stream.size() && !run.error) {
        MessageReader::Need need = reader.need();
        // A piece is the smallest of what the reader asks for, what is left of the stream, and a
        // random 1..maxPiece. So a message can be split at any byte, but no piece crosses into the
        // next request.
        std::uint32_t n = std::min<std::uint32_t>(
            {need.length, std::uint32_t(stream.size() - pos),
             std::uniform_int_distribution<std::uint32_t>(1, maxPiece)(rng)});
        if (need.toFrame) {
            // The reader must never point a write past the end of the frame.
            EXPECT_LE(std::uint64_t(need.frameOffset) + n, kFrameBytes);
            std::memcpy(run.frame.data() + need.frameOffset, stream.data() + pos, n);
        } else {
            std::memcpy(need.scratch, stream.data() + pos, n);
        }
        pos += n;
        // advance is called only after the bytes are in place, whether in the frame or in the
        // reader's scratch area.
        MessageReader::Result r = reader.advance(n);
        if (r.kind == Kind::Error)
            run.error = true;
        if (r.kind != Kind::None && r.kind != Kind::FrameData)
            run.results.push_back(r);
    }
    return run;
}

// One frame completes and a second fails. The stream also carries a config, a gate mode report and
// two acknowledgements, one of them between bands 5 and 4.
TEST(MessageReader, GoodStreamInAnyPiecesGivesEveryMessageAndTheFrame)
{
    Bytes stream = greeted();
    append(stream, makeConfig({1, 2, 3, 4, 5, 6, 7, 8, 0xFF}));
    append(stream, makeGateModeReport(0x50000067));
    append(stream, makeAck(kSetConfig, 0));
    append(stream, makeFrameBegin(9));
    // Band 5 arrives as 1000, kMaxChunkBytes, kMaxChunkBytes and the remainder, which together
    // make exactly kBandBytes.
    appendChunk(stream, 5, 0, 1000, 6); // odd chunk sizes are fine as long as they are in order
    appendChunk(stream, 5, 1000, kMaxChunkBytes, 6);
    appendChunk(stream, 5, 1000 + kMaxChunkBytes, kMaxChunkBytes, 6);
    appendChunk(stream, 5, 1000 + 2 * kMaxChunkBytes, kBandBytes - 1000 - 2 * kMaxChunkBytes, 6);
    append(stream, makeAck(kReadyCommand, 0)); // answers may come between chunks
    appendBands(stream, kMaxChunkBytes, 4, 0);
    append(stream, makeFrameEnd(9, 0));
    append(stream, makeFrameBegin(10));
    appendBands(stream, kMaxChunkBytes, 5, 4);
    append(stream, makeFrameEnd(10, 1)); // the detector gives up on this one

    // With pieces of 1 << 21, each read is as large as the reader allows. With 61, headers and
    // chunks split at odd boundaries. Each size is also its own seed.
    for (std::uint32_t maxPiece : {1u << 21, 4096u, 61u}) {
        Feed run = feed(stream, maxPiece, maxPiece);
        ASSERT_FALSE(run.error);
        std::vector<Kind> kinds;
        for (const auto& r : run.results)
            kinds.push_back(r.kind);
        // Index 5 is band 5's completion, 6 the acknowledgement, 7 to 11 bands 4 to 0, 12 the end
        // of frame 9, and 14 and 15 bands 5 and 4 of frame 10.
        std::vector<Kind> expected = {Kind::HelloAck,      Kind::Config,       Kind::GateModeReport,
                                      Kind::Ack,           Kind::FrameBegin,   Kind::BandComplete,
                                      Kind::Ack,           Kind::BandComplete, Kind::BandComplete,
                                      Kind::BandComplete,  Kind::BandComplete, Kind::BandComplete,
                                      Kind::FrameComplete, Kind::FrameBegin,   Kind::BandComplete,
                                      Kind::BandComplete,  Kind::FrameFailed};
        ASSERT_EQ(kinds, expected) << "pieces of " << maxPiece;
        // words[8] is the option mask, the ninth config word.
        EXPECT_EQ(run.results[1].words[8], 0xFFu);
        EXPECT_EQ(run.results[5].band, 5u);
        EXPECT_EQ(run.results[5].frameBytes, kBandBytes);
        EXPECT_EQ(run.results[11].band, 0u);
        EXPECT_EQ(run.results[12].frameNumber, 9u);
        // The failed frame carries the result word of its end message, here 1.
        EXPECT_EQ(run.results[16].result, 1);
        // The second frame overwrote bands 5 and 4 with the same bytes; each band holds its own
        // fill.
        for (std::uint32_t band = 0; band < 6; ++band)
            EXPECT_EQ(run.frame[band * kBandBytes + kBandBytes / 2], band + 1) << "band " << band;
    }
}

TEST(MessageReader, RefusedGreetingEndsTheStream)
{
    // The config after the refusal is what must be rejected.
    Bytes stream = makeHelloAck(kHelloWrongProduct);
    append(stream, makeConfig({}));
    Feed run = feed(stream, 64);
    ASSERT_GE(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].kind, Kind::HelloAck);
    EXPECT_EQ(run.results[0].result, kHelloWrongProduct);
    EXPECT_TRUE(run.error) << "nothing may follow a refusal";
}

TEST(MessageReader, MalformedOrOutOfOrderInputIsAnError)
{
    // words builds a message of type 0, and body strips its header to leave only the payload
    // words, for headers forged with appendRaw.
    auto words = [](std::vector<std::uint32_t> w) { return makeMessage(0, w); };
    auto body = [&](std::vector<std::uint32_t> w) {
        Bytes m = words(std::move(w));
        return Bytes(m.begin() + kHeaderBytes, m.end());
    };
    struct Row {
        const char* name;
        Bytes stream;
    };
    std::vector<Row> rows;
    // Most rows put the bad input after a good greeting. The last three are pushed as they are,
    // since they test the greeting itself.
    auto add = [&](const char* name, const Bytes& afterGreeting) {
        Bytes s = greeted();
        append(s, afterGreeting);
        rows.push_back({name, s});
    };
    {
        Bytes s;
        // ~kMagic differs from kMagic in every bit, whatever its value.
        appendRaw(s, ~kMagic, kConfig, kConfigBytes, Bytes(kConfigBytes));
        add("bad magic", s);
    }
    {
        Bytes s;
        appendRaw(s, kMagic, 0x85, 4, Bytes(4));
        add("unknown type", s);
    }
    {
        Bytes s;
        appendRaw(s, kMagic, kReset, 0);
        add("a request sent to the console", s);
    }
    {
        Bytes s;
        appendRaw(s, kMagic, kConfig, 32, Bytes(32));
        add("config of the wrong length", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        // The length covers only the chunk's own head, leaving zero data bytes.
        appendRaw(s, kMagic, kFrameData, kFrameDataHeaderBytes, body({5, 0}));
        add("frame data without data", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        // One byte more than kMaxPayloadBytes.
        appendRaw(s, kMagic, kFrameData, kMaxPayloadBytes + 1, body({5, 0}));
        add("frame data over the chunk limit", s);
    }
    {
        Bytes s;
        // No payload follows, so the error must come from the header alone.
        appendRaw(s, kMagic, kFrameData, 0xFFFFFFFF);
        add("oversized length", s);
    }
    {
        Bytes s;
        appendChunk(s, 5, 0, 16, 1);
        add("frame data outside a frame", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        appendChunk(s, 4, 0, 16, 1);
        add("top band first", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        appendChunk(s, 5, 0, 16, 1);
        // The first chunk ends at 16, and the next starts at 32.
        appendChunk(s, 5, 32, 16, 1);
        add("gap in a band", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        // Chunks start at 0 and at 1/2, 3/2 and 5/2 of kMaxChunkBytes. The fourth ends at 7/2 of
        // it.
        appendChunk(s, 5, 0, kMaxChunkBytes / 2, 1);
        appendChunk(s, 5, kMaxChunkBytes / 2, kMaxChunkBytes, 1);
        appendChunk(s, 5, kMaxChunkBytes * 3 / 2, kMaxChunkBytes, 1);
        appendChunk(s, 5, kMaxChunkBytes * 5 / 2, kMaxChunkBytes, 1);
        add("chunk past the end of its band", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        // All six bands are complete, and then band 0 comes again.
        appendBands(s, kMaxChunkBytes);
        appendChunk(s, 0, 0, 16, 1);
        add("a seventh band", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        append(s, makeFrameBegin(2));
        add("frame inside a frame", s);
    }
    {
        Bytes s;
        // Both rows below forge a FrameBegin payload by hand, each with a word changed as named by
        // its row.
        appendRaw(s, kMagic, kFrameBegin, kFrameBeginBytes, body({1, 3072, 3072, 2, 512, 7}));
        add("seven bands", s);
    }
    {
        Bytes s;
        appendRaw(s, kMagic, kFrameBegin, kFrameBeginBytes, body({1, 4096, 4096, 2, 512, 6}));
        add("larger frame", s);
    }
    {
        // Only bands 5 to 3 arrived before a successful end.
        Bytes s = makeFrameBegin(1);
        appendBands(s, kMaxChunkBytes, 5, 3);
        append(s, makeFrameEnd(1, 0));
        add("good end after three bands", s);
    }
    {
        Bytes s = makeFrameBegin(1);
        // The end names frame 2 while frame 1 is open.
        append(s, makeFrameEnd(2, 1));
        add("end of another frame", s);
    }
    add("end outside a frame", makeFrameEnd(0, 0));
    add("second greeting answer", makeHelloAck(kHelloAccepted));
    add("acknowledgement of a request that has none", makeAck(kGetConfig, 0));
    // 5 is not a known acknowledgement result.
    add("unknown acknowledgement result", makeAck(kSetConfig, 5));
    add("option mask of nine bits", makeConfig({0, 0, 0, 0, 0, 0, 0, 0, 0x100}));
    rows.push_back({"config before the greeting", makeConfig({})});
    rows.push_back({"unknown greeting result", makeHelloAck(-9)});
    rows.push_back({"accepted in another version", makeMessage(kHelloAck, {0, 2})});

    // Each stream ends right after its bad input, so the reader must report the error no later
    // than its last byte, with both piece sizes.
    for (const Row& row : rows) {
        Feed run = feed(row.stream, 1u << 21);
        EXPECT_TRUE(run.error) << row.name;
        Feed bytewise = feed(row.stream, 61);
        EXPECT_TRUE(bytewise.error) << row.name << " (in small pieces)";
    }
}

TEST(MessageReader, TextFieldsAndAddressesAreChecked)
{
    std::uint8_t field[kTextBytes];
    putText(field, "zelvar");
    EXPECT_EQ(getText(field), std::optional<std::string>("zelvar"));
    // The stored text is cut to kTextBytes - 1 characters, keeping room for the terminator.
    putText(field, "a text much longer than sixteen");
    EXPECT_EQ(getText(field)->size(), kTextBytes - 1);
    std::memset(field, 'x', sizeof field);
    EXPECT_FALSE(getText(field)) << "no terminator";
    putText(field, "ab");
    // A non-zero byte after the terminator.
    field[5] = 'c';
    EXPECT_FALSE(getText(field)) << "bytes after the terminator";
    putText(field, "a\tb");
    EXPECT_FALSE(getText(field)) << "control character";

    for (const char* good : {"192.168.3.121", "0.0.0.0", "255.255.255.255", "10.0.0.1"})
        EXPECT_TRUE(isDottedQuad(good)) << good;
    // Rejected forms include a trailing space, an empty part, a part over 255, and a part with
    // more than three digits.
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "0001.2.3.4"})
        EXPECT_FALSE(isDottedQuad(bad)) << bad;
}

} // namespace
