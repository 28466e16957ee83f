/*
 * Walks a DICOM file's elements with an explicit stack of Level records instead of recursion,
 * checking each tag, VR and length before DCMTK parses the file. Walker::run reads element headers
 * from byte 132 on. It switches from the meta header's Explicit VR Little Endian to the encoding
 * that readTransferSyntax picked once group 0002 ends. Sequences, pixel-data fragment lists and
 * items push a Level through enter, and are popped either when the position reaches their end
 * offset or at a delimitation item handled by itemTag. m_sequences counts the open non-item levels
 * against the caller's limit, and each error message carries the byte offset.
 */
#include "archive_io/dicom_structure.h"

#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>

namespace archive {

namespace {

// A length of all ones means the value ends at a delimitation item; enter turns it into kOpenEnd.
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();
// Group FFFE tags: Item, Item Delimitation and Sequence Delimitation. They carry no VR even in
// explicit encodings, so run reads them as a tag plus a four-byte length.
constexpr std::uint16_t kItemGroup = 0xFFFE;
constexpr std::uint16_t kItem = 0xE000;
constexpr std::uint16_t kItemEnd = 0xE00D;
constexpr std::uint16_t kSequenceEnd = 0xE0DD;
constexpr std::size_t kPreamble = 132; // 128 bytes and "DICM"

// How element headers are read; Encoding{} is the meta header's Explicit VR Little Endian.
struct Encoding {
    bool explicitVr = true;
    bool bigEndian = false;
};

// What an open container holds until its end (an offset, or kOpenEnd until
// its delimitation item).
enum class Holds { Items, Fragments, Dataset };

// One open container on the walk's stack: a sequence (Items), encapsulated pixel data (Fragments)
// or an item (Dataset), with its end offset and the encoding its contents use.
struct Level {
    Holds holds;
    std::uint64_t end;
    Encoding encoding;
};

// VRs whose explicit length field is four bytes after two reserved ones.
bool hasLongLength(std::string_view vr)
{
    // For these VRs an explicit header is 12 bytes: tag, VR, two reserved bytes and a 32-bit
    // length. Other VRs take 8 bytes with a 16-bit length.
    for (const char* longVr :
         {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UN", "UR", "UT", "SV", "UV"})
        if (vr == longVr)
            return true;
    return false;
}

// The short-length VRs plus the long ones; any other two bytes in an explicit VR header are
// refused.
bool isKnownVr(std::string_view vr)
{
    for (const char* shortVr : {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"})
        if (vr == shortVr)
            return true;
    return hasLongLength(vr);
}

class Walker {
public:
    Walker(std::span<const std::uint8_t> file, int deepest) : m_file(file), m_deepest(deepest) { }

    Status run();

private:
    // Checks bytes against the file's end only; limit() gives the innermost container's end.
    bool have(std::uint64_t count) const { return m_pos + count <= m_file.size(); }
    // Reads 16 bits at an absolute offset; the caller must already know the bytes exist.
    std::uint16_t word(std::uint64_t at, bool bigEndian) const
    {
        const std::uint8_t* p = m_file.data() + at;
        return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t longWord(std::uint64_t at, bool bigEndian) const
    {
        const std::uint32_t a = word(at, bigEndian), b = word(at + 2, bigEndian);
        // For little endian the first word is the low half: bytes 01 00 02 00 give 0x00020001.
        return bigEndian ? a << 16 | b : b << 16 | a;
    }
    Status fault(const std::string& what) const
    {
        return Status::failure(what + " (at byte " + std::to_string(m_pos) + ")");
    }
    Status endsEarly() const { return fault("the file ends early"); }
    std::uint64_t limit() const { return m_levels.empty() ? m_file.size() : m_levels.back().end; }
    Status enter(Holds holds, std::uint32_t length, Encoding encoding);
    Status itemTag(std::uint16_t element, std::uint32_t length);
    Status readTransferSyntax(std::uint32_t length);

    std::span<const std::uint8_t> m_file;
    const int m_deepest;
    // Starts just past the preamble and the DICM marker.
    std::uint64_t m_pos = kPreamble;
    std::vector<Level> m_levels;
    // Open Items and Fragments levels, compared with m_deepest; items (Dataset levels) do not
    // count.
    int m_sequences = 0;
    Encoding m_dataset;
    // True while elements are in group 0002, which is always Explicit VR Little Endian.
    bool m_inMeta = true;
    // Set once (0002,0010) has been read; run fails at the file's end without it.
    bool m_bSyntaxSeen = false;
};

// Pushes a container whose value starts at m_pos. A defined length must end within both the
// enclosing container and the file. For example, at m_pos 200 with length 100 inside an item
// ending at 250, the end of 300 fails as running past its container, while an end beyond the file
// reports an early end. An undefined length gives kOpenEnd, closed later by itemTag.
Status Walker::enter(Holds holds, std::uint32_t length, Encoding encoding)
{
    std::uint64_t end = kOpenEnd;
    if (length != kUndefinedLength) {
        end = m_pos + length;
        if (end > std::min<std::uint64_t>(limit(), m_file.size()))
            return end > m_file.size() ? endsEarly() : fault("a value runs past its container");
    }
    // Items add no level, so the depth counts sequences within sequences.
    if (holds != Holds::Dataset && ++m_sequences > m_deepest)
        return fault("sequences are nested more than " + std::to_string(m_deepest) + " deep");
    m_levels.push_back({holds, end, encoding});
    return Status::success();
}

// Handles a group FFFE tag after its 8 bytes are consumed. An Item opens a Dataset level inside a
// sequence, or inside pixel data is a fragment skipped whole. Item Delimitation closes only an
// item of undefined length, and Sequence Delimitation only a sequence or fragment list of
// undefined length; any other placement fails.
Status Walker::itemTag(std::uint16_t element, std::uint32_t length)
{
    const bool inSequence = !m_levels.empty() && m_levels.back().holds != Holds::Dataset;
    const bool inOpenItem = !m_levels.empty() && m_levels.back().holds == Holds::Dataset
        && m_levels.back().end == kOpenEnd;
    if (element == kItem) {
        if (!inSequence)
            return fault("an item outside a sequence");
        // Fragments are opaque bytes, so their length must be defined and must fit both the file
        // and the pixel data's end.
        if (m_levels.back().holds == Holds::Fragments) {
            if (length == kUndefinedLength || !have(length) || m_pos + length > limit())
                return length == kUndefinedLength ? fault("a pixel fragment without a length")
                                                  : endsEarly();
            m_pos += length;
            return Status::success();
        }
        // The item's contents use the sequence's encoding, which for a UN value is Implicit VR
        // Little Endian.
        return enter(Holds::Dataset, length, m_levels.back().encoding);
    }
    if (element == kItemEnd && inOpenItem) {
        m_levels.pop_back();
        return Status::success();
    }
    // A defined-length sequence is never closed here; run pops it when m_pos reaches its end.
    if (element == kSequenceEnd && inSequence && m_levels.back().end == kOpenEnd) {
        m_levels.pop_back();
        --m_sequences;
        return Status::success();
    }
    return fault("a delimitation item out of place");
}

// Takes the Transfer Syntax UID at m_pos (run has already checked that it fits) and drops trailing
// NUL and space padding. It then picks the data set encoding: Implicit VR Little Endian, Explicit
// VR Big Endian, or Explicit VR Little Endian for the rest.
Status Walker::readTransferSyntax(std::uint32_t length)
{
    std::string uid(reinterpret_cast<const char*>(m_file.data() + m_pos), length);
    while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
        uid.pop_back();
    m_bSyntaxSeen = true;
    if (uid == "1.2.840.10008.1.2")
        m_dataset = {false, false};
    else if (uid == "1.2.840.10008.1.2.2")
        m_dataset = {true, true};
    else if (uid == "1.2.840.10008.1.2.1.99")
        return fault("the file is deflated, which is not sent");
    else
        m_dataset = {true, false}; // Explicit VR Little Endian, and every compressed syntax
    return Status::success();
}

// Each pass pops finished containers, stops at the file's end, picks the encoding, then either
// handles an item tag or reads one element header and opens a container or skips the value.
Status Walker::run()
{
    if (m_file.size() < kPreamble || std::memcmp(m_file.data() + 128, "DICM", 4) != 0)
        return Status::failure("it is not a DICOM file (no \"DICM\" after the preamble)");
    while (true) {
        // Several containers can end on the same byte, such as an item and its sequence, so this
        // pops until none does. Open-ended levels never match.
        while (!m_levels.empty() && m_levels.back().end == m_pos) {
            if (m_levels.back().holds != Holds::Dataset)
                --m_sequences;
            m_levels.pop_back();
        }
        // The file may end only with every container closed and a transfer syntax seen.
        if (m_pos == m_file.size()) {
            if (!m_levels.empty())
                return endsEarly();
            return m_bSyntaxSeen ? Status::success()
                                 : Status::failure("it has no transfer syntax in its meta header");
        }
        // The meta header ends at the first tag whose group, read little endian, is not 0002, or
        // where fewer than two bytes remain.
        if (m_inMeta && (!have(2) || word(m_pos, false) != 0x0002)) {
            if (!m_bSyntaxSeen)
                return fault("the meta header has no transfer syntax");
            m_inMeta = false;
        }
        // Meta elements use Explicit VR Little Endian, top-level elements the transfer syntax's
        // encoding, and nested ones their container's, so the items of a UN sequence stay
        // implicit.
        const Encoding encoding = m_inMeta ? Encoding{}
            : m_levels.empty()             ? m_dataset
                                           : m_levels.back().encoding;
        // Eight bytes is the smallest header: a tag plus length for item tags and implicit VR, or
        // a tag, VR and 16-bit length.
        if (!have(8))
            return endsEarly();
        const std::uint16_t group = word(m_pos, encoding.bigEndian);
        const std::uint16_t element = word(m_pos + 2, encoding.bigEndian);
        if (group == kItemGroup) {
            const std::uint32_t length = longWord(m_pos + 4, encoding.bigEndian);
            m_pos += 8;
            if (Status item = itemTag(element, length); !item.ok())
                return item;
            continue;
        }
        // Inside a sequence or fragment list only group FFFE tags may appear.
        if (!m_levels.empty() && m_levels.back().holds != Holds::Dataset)
            return fault("a sequence holds something other than items");

        std::uint32_t length = 0;
        std::string vr;
        // Kept so an error can point at the element's header rather than its value.
        const std::uint64_t start = m_pos;
        if (encoding.explicitVr) {
            vr.assign(reinterpret_cast<const char*>(m_file.data() + m_pos + 4), 2);
            if (!isKnownVr(vr))
                return fault("an element has an unknown VR");
            if (hasLongLength(vr)) {
                if (!have(12))
                    return endsEarly();
                length = longWord(m_pos + 8, encoding.bigEndian);
                m_pos += 12;
            } else {
                length = word(m_pos + 6, encoding.bigEndian);
                m_pos += 8;
            }
        } else {
            // Implicit VR headers are a tag plus a 32-bit length, with no VR.
            length = longWord(m_pos + 4, encoding.bigEndian);
            m_pos += 8;
        }

        const bool pixelData = group == 0x7FE0 && element == 0x0010;
        const Encoding implicitLittle{false, false};
        // An undefined length passes for pixel data (fragments), for SQ and UN in explicit VR, and
        // for any element in implicit VR, where it is walked as a sequence.
        if (length == kUndefinedLength) {
            if (!pixelData && vr != "SQ" && vr != "UN" && encoding.explicitVr) {
                m_pos = start;
                return fault("an element other than a sequence has no length");
            }
            const Holds holds = pixelData ? Holds::Fragments : Holds::Items;
            // UN of undefined length holds Implicit VR Little Endian items.
            const Encoding inside = vr == "UN" ? implicitLittle : encoding;
            if (Status entered = enter(holds, length, inside); !entered.ok())
                return entered;
            continue;
        }
        // In Implicit VR the dictionary says what is a sequence; a private
        // value that starts as an item is taken for one too, so that no
        // sequence DCMTK might read escapes the count.
        const bool startsAsItem = length >= 8 && have(4) && word(m_pos, false) == kItemGroup
            && word(m_pos + 2, false) == kItem;
        // A defined-length sequence is walked as a Level instead of being skipped, so the items
        // inside it are checked and counted.
        const bool sequence = vr == "SQ"
            || (!encoding.explicitVr
                && (DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ
                    || (group % 2 == 1 && startsAsItem)));
        if (sequence) {
            if (Status entered = enter(Holds::Items, length, encoding); !entered.ok())
                return entered;
            continue;
        }
        // Plain values are skipped whole after checking that they fit in the file and in the
        // innermost container.
        if (!have(length))
            return endsEarly();
        if (m_pos + length > limit())
            return fault("a value runs past its container");
        // Only the meta header's (0002,0010) is read for its content.
        if (m_inMeta && group == 0x0002 && element == 0x0010)
            if (Status syntax = readTransferSyntax(length); !syntax.ok())
                return syntax;
        m_pos += length;
    }
}

} // namespace

// Each call walks with a fresh Walker; nothing is kept between calls.
Status checkDicomStructure(std::span<const std::uint8_t> file, int deepestNesting)
{
    return Walker(file, deepestNesting).run();
}

} // namespace archive
