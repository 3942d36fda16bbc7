// DIMSE command sets, message assembly and fragmentation.

#include "toolkit/ldicomnet.h"
#include "toolkit/ul/datasetprogress.h"
#include "toolkit/ul/dimse.h"

#include <gtest/gtest.h>

using namespace ul;

namespace {

// Message ID 0 is passed for the responses and the cancel request, which name the message they
// belong to through nRespondedTo instead; the caller sets that and every other field after the
// call.
Command Make(uint16_t nField, uint16_t nID, const char* pszClass = "", const char* pszInstance = "", bool bData = false)
{
    Command c;
    c.nCommandField = nField;
    c.nMessageID = nID;
    c.strClassUID = pszClass;
    c.strInstanceUID = pszInstance;
    c.bDataSet = bData;
    return c;
}

// The Pdv only points into the vector, so the vector must outlive it and must not be resized
// meanwhile. In nHeader, bit 0 marks command bytes as opposed to data set bytes, and bit 1 marks
// the last fragment of that kind.
Pdv MakePdv(uint8_t nContext, uint8_t nHeader, const std::vector<uint8_t>& bytes)
{
    Pdv v;
    v.nContextID = nContext;
    v.nHeader = nHeader;
    v.pData = bytes.data();
    v.nLength = uint32_t(bytes.size());
    return v;
}

// Command sets are little endian whatever the transfer syntax of the data set. Neither reader
// checks bounds: the caller must know that the two or four bytes from the offset on exist.
uint16_t LE16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(NetDimse, CommandsRoundTrip)
{
    std::vector<Command> commands;
    Command c = Make(C_STORE_RQ, 7, "1.2.840.10008.5.1.4.1.1.1", "1.2.3.45", true); // odd length: padded, trimmed
    c.nPriority = 2;
    c.strMoveOriginatorAE = "MOVER";
    c.nMoveOriginatorID = 9;
    commands.push_back(c);
    c = Make(C_ECHO_RSP, 0, "1.2.840.10008.1.1");
    c.nRespondedTo = 3;
    c.nStatus = 0x0122;
    commands.push_back(c);
    c = Make(N_EVENT_REPORT_RQ, 4, "1.2.840.10008.1.20.1", "1.2.840.10008.1.20.1.1", true);
    c.nEventTypeID = 2;
    commands.push_back(c);
    c = Make(N_ACTION_RSP, 0, "1.2.840.10008.1.20.1", "1.2.840.10008.1.20.1.1");
    c.nRespondedTo = 5;
    c.nActionTypeID = 1;
    commands.push_back(c);
    c = Make(N_GET_RQ, 6, "1.2.3", "1.2.3.4");
    // The second tag has differing halves, so a codec that swapped group and element would be
    // caught; 0x00100010 alone reads the same either way.
    c.attributes = {0x00100010, 0x7FE00010};
    commands.push_back(c);
    c = Make(C_CANCEL_RQ, 0);
    c.nRespondedTo = 8;
    commands.push_back(c);

    for (const Command& in : commands) {
        const std::vector<uint8_t> bytes = EncodeCommand(in);
        // A fresh Command for each round: fields the encoder leaves out keep their defaults here,
        // so the comparisons below also prove that nothing is invented for a field the message
        // doesn't carry.
        Command out;
        ASSERT_TRUE(DecodeCommand(bytes.data(), bytes.size(), out)) << std::hex << in.nCommandField;
        EXPECT_EQ(out.nCommandField, in.nCommandField);
        EXPECT_EQ(out.nMessageID, in.nMessageID);
        EXPECT_EQ(out.nRespondedTo, in.nRespondedTo);
        EXPECT_EQ(out.strClassUID, in.strClassUID);
        EXPECT_EQ(out.strInstanceUID, in.strInstanceUID);
        EXPECT_EQ(out.nPriority, in.nPriority);
        EXPECT_EQ(out.bDataSet, in.bDataSet);
        EXPECT_EQ(out.nStatus, in.nStatus);
        EXPECT_EQ(out.strMoveOriginatorAE, in.strMoveOriginatorAE);
        EXPECT_EQ(out.nMoveOriginatorID, in.nMoveOriginatorID);
        EXPECT_EQ(out.nEventTypeID, in.nEventTypeID);
        EXPECT_EQ(out.nActionTypeID, in.nActionTypeID);
        EXPECT_EQ(out.attributes, in.attributes);
        EXPECT_EQ(bytes.size() % 2, 0u);
    }
}

TEST(NetDimse, StoreRequestElementsComeInTagOrder)
{
    // The capture mode reads a C-STORE request by position: group length, class, command field,
    // message id, priority, data set type, instance, then the optional move originator pair.
    const std::vector<uint8_t> b = EncodeCommand(Make(C_STORE_RQ, 1, "1.2.840.10008.5.1.4.1.1.1", "1.2.3.4", true));
    std::vector<uint16_t> tags;
    // Each element is a 4-byte tag, a 4-byte length and the value, so the next one starts 8 plus
    // the length further on. The loop condition guarantees a whole header before it is read.
    for (size_t p = 0; p + 8 <= b.size(); p += 8 + LE32(b, p + 4))
        tags.push_back(LE16(b, p + 2));
    // These are element numbers only, the group is skipped. No move originator was set, so that
    // pair is absent and the list ends with the instance UID.
    EXPECT_EQ(tags, (std::vector<uint16_t>{0x0000, 0x0002, 0x0100, 0x0110, 0x0700, 0x0800, 0x1000}));
    // The group length element takes 12 bytes, 8 of header and 4 of value, and its value sits at
    // offset 8.
    EXPECT_EQ(LE32(b, 8), b.size() - 12) << "group length counts what follows its element";
}

TEST(NetDimse, MalformedCommandSetsAreRefused)
{
    // The valid set must decode first; otherwise the refusals below could come from a bad starting
    // point rather than from the damage done to each copy.
    const std::vector<uint8_t> good = EncodeCommand(Make(C_ECHO_RQ, 1, "1.2.840.10008.1.1"));
    Command out;
    ASSERT_TRUE(DecodeCommand(good.data(), good.size(), out));

    std::vector<uint8_t> wrongGroup = good;
    // Offset 8 is the low byte of the group length, which now claims two bytes more than follow
    // it.
    wrongGroup[8] += 2;
    std::vector<uint8_t> pastEnd = good;
    pastEnd[12 + 4] = 0xF0; // the class UID claims more bytes than there are
    // Dropping the first 12 bytes removes exactly the group length element, so the set starts at
    // the class UID and is otherwise well formed.
    std::vector<uint8_t> noGroup(good.begin() + 12, good.end());
    // The last element now ends early, and the group length no longer matches what is left.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    for (const auto& bytes : {wrongGroup, pastEnd, noGroup, truncated})
        EXPECT_FALSE(DecodeCommand(bytes.data(), bytes.size(), out));
}

TEST(NetDimse, AssemblerJoinsFragmentsAndRefusesDisorder)
{
    const std::vector<uint8_t> cmd = EncodeCommand(Make(C_STORE_RQ, 1, "1.2.3", "1.2.3.4", true));
    // The cut at byte 10 falls inside the value of the group length (bytes 8 to 11), so neither
    // part can be decoded alone and the command must be joined first.
    const std::vector<uint8_t> head(cmd.begin(), cmd.begin() + 10), tail(cmd.begin() + 10, cmd.end());
    const std::vector<uint8_t> d1 = {1, 2, 3}, d2 = {4, 5};

    MessageAssembler a;
    bool bComplete = false;
    ASSERT_EQ(a.Add(MakePdv(1, 0x01, head), bComplete), 0);
    ASSERT_EQ(a.Add(MakePdv(1, 0x03, tail), bComplete), 0);
    // The command is whole at this point, but it announces a data set, so the message isn't
    // complete until the data fragment with the last bit arrives.
    EXPECT_FALSE(bComplete);
    ASSERT_EQ(a.Add(MakePdv(1, 0x00, d1), bComplete), 0);
    ASSERT_EQ(a.Add(MakePdv(1, 0x02, d2), bComplete), 0);
    ASSERT_TRUE(bComplete);
    EXPECT_EQ(a.GetCommand().strInstanceUID, "1.2.3.4");
    EXPECT_EQ(a.GetData(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    a.Reset();

    const struct {
        const char* pszName;
        // These point into cmd, head, tail and d1 above, which therefore have to live until the
        // loop below is done.
        std::vector<Pdv> pdvs;
    } bad[] = {
        {"data before its command", {MakePdv(1, 0x02, d1)}},
        {"command while the data set runs", {MakePdv(1, 0x03, cmd), MakePdv(1, 0x00, d1), MakePdv(1, 0x03, cmd)}},
        {"context changes mid-message", {MakePdv(1, 0x03, cmd), MakePdv(3, 0x02, d1)}},
        {"context changes mid-command", {MakePdv(1, 0x01, head), MakePdv(3, 0x03, tail)}},
        {"command that is no command set", {MakePdv(1, 0x03, d1)}},
    };
    for (const auto& b : bad) {
        // A new assembler per case keeps the state of a refused message from deciding the next
        // one.
        MessageAssembler m;
        // Add returns 0 when it accepts a fragment. Feeding stops at the first refusal, and the
        // test asks only that one comes, not at which fragment.
        uint8_t r = 0;
        for (const Pdv& v : b.pdvs)
            if ((r = m.Add(v, bComplete)) != 0)
                break;
        EXPECT_NE(r, 0) << b.pszName;
    }
}

TEST(NetDimse, ProgressTellsWhatTheLongValueStillOwes)
{
    const std::string kImplicit = "1.2.840.10008.1.2", kExplicit = "1.2.840.10008.1.2.1",
                      kBigEndian = "1.2.840.10008.1.2.2", kDeflated = "1.2.840.10008.1.2.1.99";
    // A short element, then the header of a 1000-byte value: what the value owes as it comes.
    struct Case {
        const char* pszName;
        std::string strSyntax;
        std::vector<uint8_t> header;
        // The header's length is 1000, or 0x03E8: E8 03 in little endian, 03 E8 in big endian.
        // Cases with 0 here have no length that can be counted down: it is undefined, the tag
        // doesn't belong at the top, or the stream is compressed.
        uint64_t nOwedAfterHeader;
    } cases[] = {
        {"explicit LE, OW", kExplicit,
         {0x08, 0x00, 0x16, 0x00, 'U', 'I', 4, 0, '1', '.', '2', 0, 0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0, 0, 0xE8, 0x03, 0, 0},
         1000},
        {"implicit LE", kImplicit, {0x08, 0x00, 0x16, 0x00, 4, 0, 0, 0, '1', '.', '2', 0, 0xE0, 0x7F, 0x10, 0x00, 0xE8, 0x03, 0, 0},
         1000},
        {"explicit BE", kBigEndian,
         {0x00, 0x08, 0x00, 0x16, 'U', 'I', 0, 4, '1', '.', '2', 0, 0x7F, 0xE0, 0x00, 0x10, 'O', 'W', 0, 0, 0, 0, 0x03, 0xE8},
         1000},
        {"undefined length", kExplicit,
         {0x08, 0x00, 0x16, 0x00, 'U', 'I', 4, 0, '1', '.', '2', 0, 0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         0},
        {"item tag at the top", kImplicit,
         {0x08, 0x00, 0x16, 0x00, 4, 0, 0, 0, '1', '.', '2', 0, 0xFE, 0xFF, 0x00, 0xE0, 0xE8, 0x03, 0, 0}, 0},
        {"deflated", kDeflated, {0x08, 0x00, 0x16, 0x00, 'U', 'I', 4, 0, '1', '.', '2', 0}, 0},
    };
    for (const Case& c : cases) {
        // Whole, then a byte at a time: a header split between fragments is followed the same.
        for (size_t nPiece : {c.header.size(), size_t(1)}) {
            DataSetProgress progress;
            progress.Start(c.strSyntax);
            for (size_t i = 0; i < c.header.size(); i += nPiece)
                progress.Feed(c.header.data() + i, std::min(nPiece, c.header.size() - i));
            EXPECT_EQ(progress.Owed(), c.nOwedAfterHeader) << c.pszName << ", pieces of " << nPiece;
            // 600 bytes and then 400 make up the 1000, so a followed value owes 1000, 400 and 0 in
            // turn. The cases that owed nothing must stay at 0 whatever is fed.
            const std::vector<uint8_t> part(600);
            progress.Feed(part.data(), part.size());
            EXPECT_EQ(progress.Owed(), c.nOwedAfterHeader ? c.nOwedAfterHeader - 600 : 0) << c.pszName;
            progress.Feed(part.data(), 400);
            EXPECT_EQ(progress.Owed(), 0u) << c.pszName << ": the value is whole";
        }
    }
}

// Elements, items and delimiters in one of the uncompressed syntaxes, for the walk to follow.
struct Writer {
    static constexpr uint32_t kUndefined = 0xFFFFFFFF;
    bool bExplicit;
    bool bBig;
    std::vector<uint8_t> b;

    // Every syntax but implicit little endian counts as explicit, so a deflated one would be
    // written here uncompressed.
    explicit Writer(const std::string& strSyntax)
        : bExplicit(strSyntax != "1.2.840.10008.1.2"), bBig(strSyntax == "1.2.840.10008.1.2.2")
    {
    }
    // Appends the low n bytes of v in the byte order of the syntax. Num(1000, 4) gives E8 03 00 00
    // in little endian and 00 00 03 E8 in big endian.
    Writer& Num(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * (bBig ? n - 1 - i : i))));
        return *this;
    }
    // Implicit headers are tag and 4-byte length, 8 bytes, and the VR is dropped. Explicit ones
    // take 12 bytes for the four VRs listed, with two reserved bytes before a 4-byte length, and 8
    // for others, whose length has only 16 bits and must stay below 65536.
    Writer& Header(uint16_t g, uint16_t e, const std::string& vr, uint32_t nLength)
    {
        Num(g, 2).Num(e, 2);
        if (!bExplicit)
            return Num(nLength, 4);
        b.insert(b.end(), vr.begin(), vr.end());
        if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN")
            return Num(0, 2).Num(nLength, 4);
        return Num(nLength, 2);
    }
    // The value is written as given, without padding, so callers pass strings of even length where
    // that matters.
    Writer& Element(uint16_t g, uint16_t e, const std::string& vr, const std::string& value)
    {
        Header(g, e, vr, uint32_t(value.size()));
        b.insert(b.end(), value.begin(), value.end());
        return *this;
    }
    Writer& Sequence(uint16_t g, uint16_t e) { return Header(g, e, "SQ", kUndefined); }
    // Item and delimiter tags carry no VR even in explicit syntaxes, so they bypass Header and are
    // always 8 bytes.
    Writer& Marker(uint16_t e, uint32_t nLength = 0) { return Num(0xFFFE, 2).Num(e, 2).Num(nLength, 4); }
    Writer& OpenItem() { return Marker(0xE000, kUndefined); }
    Writer& CloseItem() { return Marker(0xE00D); }
    Writer& CloseSequence() { return Marker(0xE0DD); }
    // The length is the size of the finished content, so no CloseItem may follow. The content must
    // have been written in the same syntax as this writer.
    Writer& Item(const Writer& content)
    {
        Marker(0xE000, uint32_t(content.b.size()));
        b.insert(b.end(), content.b.begin(), content.b.end());
        return *this;
    }
};

// Sequences of undefined length before the pixel data: one item of undefined length holding a
// nested sequence and a small pixel value of its own, one item of defined length.
Writer Nested(const std::string& strSyntax)
{
    Writer code(strSyntax);
    code.Element(0x0008, 0x0100, "SH", "CD");
    Writer w(strSyntax);
    // The sequence and its item stay open at the end of this statement; the nested sequence goes
    // inside them.
    w.Element(0x0008, 0x0016, "UI", "12").Sequence(0x0040, 0x0275).OpenItem().Element(0x0008, 0x0100, "SH", "AB");
    w.Sequence(0x0040, 0x0008).Item(code).CloseSequence();
    // This pixel element has the same tag as the real one but lies inside the item, so the walk
    // must pass over it without reporting it.
    w.Element(0x7FE0, 0x0010, "OW", "ABCD").CloseItem().Item(code).CloseSequence();
    return w;
}

// Each level is one sequence holding one item, both of undefined length, so the walk has to
// remember every open level until the delimiters close them from the inside out.
Writer Deep(const std::string& strSyntax, int nDepth)
{
    Writer w(strSyntax);
    for (int i = 0; i < nDepth; ++i)
        w.Sequence(0x0040, 0x0275).OpenItem();
    for (int i = 0; i < nDepth; ++i)
        w.CloseItem().CloseSequence();
    return w;
}

// An item of defined length whose length's low bytes spell "OB", as a 12-byte header would have.
Writer LengthLikeVR(const std::string& strSyntax)
{
    Writer content(strSyntax);
    // 0x424F is stored as 4F 42 00 00, which reads as "OB" and two reserved bytes. The element's
    // own explicit header takes 12 bytes, so a value 12 shorter makes the item's content exactly
    // 0x424F long.
    content.Element(0x0009, 0x1010, "OB", std::string(0x424F - 12, 'x'));
    Writer w(strSyntax);
    w.Sequence(0x0040, 0x0275).Item(content).CloseSequence();
    return w;
}

TEST(NetDimse, ProgressFollowsSequencesToTheTopLevelPixels)
{
    const std::string kImplicit = "1.2.840.10008.1.2", kExplicit = "1.2.840.10008.1.2.1",
                      kBigEndian = "1.2.840.10008.1.2.2";
    // What comes before the header of a 1000-byte top-level pixel value, and whether the walk
    // still gets there.
    struct Case {
        const char* pszName;
        std::string strSyntax;
        Writer before;
        // False means the walk has to give up before the pixel header, and then report neither
        // bytes owed nor pixels rather than guess.
        bool bFollowed;
    } cases[] = {
        {"explicit LE", kExplicit, Nested(kExplicit), true},
        {"implicit LE", kImplicit, Nested(kImplicit), true},
        {"explicit BE", kBigEndian, Nested(kBigEndian), true},
        {"item length that reads as a VR", kExplicit, LengthLikeVR(kExplicit), true},
        {"64 sequences deep", kExplicit, Deep(kExplicit, 64), true},
        {"65 sequences deep", kExplicit, Deep(kExplicit, 65), false},
        {"item delimitation at the top", kImplicit, Writer(kImplicit).Element(0x0008, 0x0016, "UI", "12").CloseItem(),
         false},
        {"sequence delimitation for an item's", kExplicit,
         Writer(kExplicit).Sequence(0x0040, 0x0275).OpenItem().CloseSequence().CloseSequence(), false},
        {"element in a sequence", kExplicit,
         Writer(kExplicit).Sequence(0x0040, 0x0275).Element(0x0008, 0x0016, "UI", "12"), false},
        {"UN of undefined length", kExplicit,
         Writer(kExplicit).Header(0x0009, 0x1010, "UN", Writer::kUndefined).OpenItem().CloseItem().CloseSequence(),
         false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.before.b;
        // Only the header is appended, so right after it the whole 1000 bytes are still owed.
        const std::vector<uint8_t> header = Writer(c.strSyntax).Header(0x7FE0, 0x0010, "OW", 1000).b;
        bytes.insert(bytes.end(), header.begin(), header.end());
        for (size_t nPiece : {bytes.size(), size_t(1)}) {
            const std::string strName = c.pszName + std::string(", pieces of ") + std::to_string(nPiece);
            DataSetProgress progress;
            progress.Start(c.strSyntax);
            DataSetProgress::PixelValue pixels;
            for (size_t i = 0; i < bytes.size(); i += nPiece) {
                // Asked before each piece, so with single bytes the last question comes one byte
                // short of the full header. A report for the nested pixel element, or one made too
                // early, fails here.
                EXPECT_FALSE(progress.TopLevelPixels(pixels)) << strName << ", at " << i;
                progress.Feed(bytes.data() + i, std::min(nPiece, bytes.size() - i));
            }
            if (!c.bFollowed) {
                EXPECT_EQ(progress.Owed(), 0u) << strName;
                EXPECT_FALSE(progress.TopLevelPixels(pixels)) << strName;
                continue;
            }
            EXPECT_EQ(progress.Owed(), 1000u) << strName;
            ASSERT_TRUE(progress.TopLevelPixels(pixels)) << strName;
            // Both positions count from the start of the data set: nElement is the first byte of
            // the tag, nValue the first byte after the header. They differ by 12 in explicit
            // syntaxes and by 8 in implicit.
            EXPECT_EQ(pixels.nElement, c.before.b.size()) << strName;
            EXPECT_EQ(pixels.nValue, bytes.size()) << strName;
            EXPECT_EQ(pixels.nLength, 1000u) << strName;
            // The VR is two characters, compared by count and not as a terminated string. Implicit
            // headers have none, so both are zero.
            EXPECT_EQ(std::string(pixels.vr, 2), c.strSyntax == kImplicit ? std::string(2, '\0') : "OW") << strName;

            // Still told once the walk is lost after it; forgotten with the next data set.
            const std::vector<uint8_t> after =
                Writer(c.strSyntax).CloseSequence().Header(0x0009, 0x1010, "OB", 100).b;
            const std::vector<uint8_t> value(1000);
            // The value is paid off first, so the bytes after it are read as elements. The
            // sequence delimiter with no open sequence then loses the walk, and the 100 bytes of
            // the following OB element must not show up as owed.
            progress.Feed(value.data(), value.size());
            progress.Feed(after.data(), after.size());
            EXPECT_EQ(progress.Owed(), 0u) << strName;
            EXPECT_TRUE(progress.TopLevelPixels(pixels)) << strName;
            progress.Start(c.strSyntax);
            EXPECT_FALSE(progress.TopLevelPixels(pixels)) << strName;
        }
    }
}

TEST(NetDimse, FragmentsRespectThePeersMaximum)
{
    const std::vector<uint8_t> cmd = EncodeCommand(Make(C_STORE_RQ, 0, "1.2.3", "1.2.3.4", true));
    const std::vector<uint8_t> data(10000, 0xAB);
    // 0 means the peer sets no limit, and 10 is too small to be used as it is and is raised to
    // kMinimumMaxLength.
    for (const uint32_t nMax : {4096u, 16384u, 0u, 10u}) {
        std::vector<uint8_t> joined;
        std::vector<uint8_t> headers;
        size_t nLargest = 0;
        FragmentMessage(1, cmd, data.data(), data.size(), nMax,
                        [&](const uint8_t* h, size_t nh, const uint8_t* p, size_t np) {
                            // The 12 bytes are the 6-byte PDU header, the 4-byte item length, the
                            // context ID and the message control header, which is h[11].
                            ASSERT_EQ(nh, 12u);
                            // The PDU length at offset 2 leaves out the first 6 header bytes but
                            // counts the other 6 along with the payload. A limit of 4096 thus
                            // leaves 4090 bytes per fragment, and 10000 bytes of data need at
                            // least three.
                            EXPECT_EQ(GetBE32(h + 2), np + 6);
                            nLargest = std::max<size_t>(nLargest, GetBE32(h + 2));
                            headers.push_back(h[11]);
                            if ((h[11] & 1) == 0)
                                joined.insert(joined.end(), p, p + np);
                        });
        // Mirrors the treatment of the maximum expected from FragmentMessage, so that the bound is
        // right for 0 and 10 as well.
        const uint32_t nLimit = nMax == 0 ? kUnlimitedFragment : std::max(nMax, kMinimumMaxLength);
        EXPECT_LE(nLargest, nLimit) << nMax;
        EXPECT_EQ(joined, data);
        // The command goes first, and the count below shows that exactly one fragment closes it,
        // however many it was split into.
        EXPECT_EQ(headers.front() & 1, 1);
        EXPECT_EQ(headers.back(), 0x02) << "the last data fragment says so";
        EXPECT_EQ(std::count(headers.begin(), headers.end(), uint8_t(0x03)), 1);
    }
    // An empty data set still ends with one last fragment.
    std::vector<uint8_t> headers;
    // Gives the call a valid pointer to go with the length of 0.
    const uint8_t none = 0;
    FragmentMessage(1, cmd, &none, 0, 0, [&](const uint8_t* h, size_t, const uint8_t*, size_t) { headers.push_back(h[11]); });
    // Without a limit the command fits one fragment, 0x03. The empty 0x02 has to follow because
    // the command announces a data set, and a receiver waits for its last fragment.
    EXPECT_EQ(headers, (std::vector<uint8_t>{0x03, 0x02}));
}

} // namespace
