/*
 * Turns spool records into checksummed text and back, and walks a segment's bytes from record to
 * record past damage. A record is a header line (sequence, index, payload length, CRC, run)
 * followed by the payload and a closing line feed. Encoding and decoding share one CRC routine
 * over the same bytes, so the two must change together. The scanner decodes at its position and,
 * when that fails, tries later places until a record passes; it carries its position and the next
 * expected number between calls, so records come out in ascending order.
 */
#include "publish/spoolrecord.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace qts::publish {

namespace {

// CRC-32 (the zlib polynomial) eight bytes at a time: a large spool is checked whole when it
// opens, so this runs over every byte of it.
class Crc32 {
public:
    Crc32() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
            }
            // The CRC of the single byte i: for 128, seven plain shifts leave 1 and the eighth
            // gives 0xEDB88320.
            m_table[0][i] = c;
        }
        for (std::size_t t = 1; t < 8; ++t) {
            for (std::size_t i = 0; i < 256; ++i) {
                const std::uint32_t prev = m_table[t - 1][i];
                // Table t holds the effect of byte i followed by t zero bytes, each step pushing
                // one more zero byte through table 0.
                m_table[t][i] = (prev >> 8U) ^ m_table[0][prev & 0xFFU];
            }
        }
    }

    // Takes and returns the raw register, without the inversions at start and end, so calls can be
    // chained over separate pieces.
    std::uint32_t Update(std::uint32_t crc, std::string_view bytes) const {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t n = bytes.size();
        while (n >= 8) {
            const std::uint32_t lo =
                crc ^
                (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8U |
                 static_cast<std::uint32_t>(p[2]) << 16U | static_cast<std::uint32_t>(p[3]) << 24U);
            // The first byte has seven more after it in the block and so uses table 7, the last
            // uses table 0. Building lo byte by byte keeps the result the same on any byte order.
            crc = m_table[7][lo & 0xFFU] ^ m_table[6][(lo >> 8U) & 0xFFU] ^
                  m_table[5][(lo >> 16U) & 0xFFU] ^ m_table[4][lo >> 24U] ^ m_table[3][p[4]] ^
                  m_table[2][p[5]] ^ m_table[1][p[6]] ^ m_table[0][p[7]];
            p += 8;
            n -= 8;
        }
        while (n-- > 0) {
            crc = m_table[0][(crc ^ *p++) & 0xFFU] ^ (crc >> 8U);
        }
        return crc;
    }

private:
    std::array<std::array<std::uint32_t, 256>, 8> m_table{};
};

std::uint32_t Crc(std::string_view fields, std::string_view run, std::string_view payload) {
    static const Crc32 crc;
    return crc.Update(crc.Update(crc.Update(0xFFFFFFFFU, fields), run), payload) ^ 0xFFFFFFFFU;
}

// The whole text must be the number: "12x", an empty field, a leading space and a value too large
// for T are all refused.
template <typename T> bool ParseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// The views point into the bytes given to ParseHeader and are valid no longer than those.
struct Header {
    std::string_view fields; // "seq index length " as the CRC covers them, with the run after
    std::string_view seq, index, length, crc, run;
    std::uint64_t size = 0; // with its line end
};

std::optional<Header> ParseHeader(std::string_view bytes) {
    // Bounds the search for the line end, so damaged bytes without one don't cause a scan of the
    // whole segment.
    const std::string_view head = bytes.substr(0, kMaxSpoolHeader);
    const std::size_t newline = head.find('\n');
    if (newline == std::string_view::npos || !head.starts_with("R ")) {
        return std::nullopt;
    }
    std::string_view line = head.substr(2, newline - 2);
    Header h;
    std::string_view* parts[] = {&h.seq, &h.index, &h.length, &h.crc};
    for (std::string_view* part : parts) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        *part = line.substr(0, space);
        line.remove_prefix(space + 1);
    }
    // The run is whatever remains after the fourth space, so it may be empty or hold spaces
    // itself.
    h.run = line;
    h.size = newline + 1;
    return h;
}

} // namespace

// The run must hold no line feed, since the first one ends the header, and no carriage return,
// which decoding refuses. Sequence 7, index 3, run "a" and payload "hi" give "R 7 3 2 ", eight hex
// digits, " a", then "hi" on its own line: 22 bytes.
std::string EncodeSpoolRecord(const SpoolRecord& r) {
    const std::string fields = std::to_string(r.seq) + " " + std::to_string(r.index) + " " +
                               std::to_string(r.payload.size()) + " ";
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc(fields, r.run, r.payload));
    return "R " + fields + crc + " " + r.run + "\n" + r.payload + "\n";
}

// Works from the header alone: the payload need not be present and the CRC is not checked, so the
// result can exceed the bytes given.
std::optional<std::uint64_t> SpoolRecordSize(std::string_view bytes) {
    const auto h = ParseHeader(bytes);
    std::uint64_t length = 0;
    if (!h || !ParseNumber(h->length, length) || length > kMaxSpoolPayload) {
        return std::nullopt;
    }
    return h->size + length + 1;
}

std::optional<SpoolRecord> DecodeSpoolRecord(std::string_view bytes, std::uint64_t& size) {
    const auto h = ParseHeader(bytes);
    if (!h) {
        return std::nullopt;
    }
    SpoolRecord r;
    std::uint64_t length = 0;
    if (!ParseNumber(h->seq, r.seq) || r.seq >= kMaxSpoolSeq || !ParseNumber(h->index, r.index) ||
        !ParseNumber(h->length, length) || length > kMaxSpoolPayload || h->crc.size() != 8 ||
        h->run.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::uint64_t total = h->size + length + 1;
    // The length check must come first, as it keeps the read of the last byte in range.
    if (bytes.size() < total || bytes[static_cast<std::size_t>(total - 1)] != '\n') {
        return std::nullopt;
    }
    const std::string_view payload =
        bytes.substr(static_cast<std::size_t>(h->size), static_cast<std::size_t>(length));
    // The CRC covers "seq index length run": the header from its third byte without the CRC.
    const std::string_view numbers =
        bytes.substr(2, static_cast<std::size_t>(h->crc.data() - bytes.data() - 2));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc(numbers, h->run, payload));
    // Compared as text, so upper-case digits don't match; the earlier check for eight characters
    // keeps this read inside the field.
    if (std::memcmp(crc, h->crc.data(), 8) != 0) {
        return std::nullopt;
    }
    r.run = std::string(h->run);
    r.payload = std::string(payload);
    // Set on success alone; a failed decode leaves the caller's value untouched.
    size = total;
    return r;
}

std::optional<SegmentScanner::Found> SegmentScanner::At(std::uint64_t offset,
                                                        std::uint64_t damagedBefore) {
    std::uint64_t size = 0;
    auto record = DecodeSpoolRecord(m_bytes.substr(static_cast<std::size_t>(offset)), size);
    // A valid record with a number already passed is refused too, which keeps the sequence
    // ascending.
    if (!record || record->seq < m_expected) {
        return std::nullopt;
    }
    return Found{std::move(*record), offset, size, damagedBefore};
}

std::optional<SegmentScanner::Found> SegmentScanner::Next() {
    if (m_pos >= m_bytes.size()) {
        return std::nullopt;
    }
    auto found = At(m_pos, 0);
    // Damaged: look for the first whole record after it (its line end may be the damage).
    for (std::uint64_t from = m_pos + 1; !found;) {
        // "R " may also occur inside a payload, so each hit is just a candidate that At must
        // accept.
        const std::size_t start = m_bytes.find("R ", static_cast<std::size_t>(from));
        if (start == std::string_view::npos) {
            // m_end stays behind the last whole record, and these bytes are not added to the
            // damage counts.
            m_pos = m_bytes.size(); // nothing whole after: the torn tail
            return std::nullopt;
        }
        found = At(start, start - m_pos);
        from = start + 1;
    }
    if (found->damagedBefore > 0) {
        m_damagedBytes += found->damagedBefore;
        ++m_damagedStretches;
    }
    // Counts missing numbers, with or without damaged bytes between: expecting 5 and finding 8
    // adds 3, and 9 is expected next.
    m_skipped += found->record.seq - m_expected;
    m_expected = found->record.seq + 1;
    m_pos = found->offset + found->size;
    m_end = m_pos;
    return found;
}

} // namespace qts::publish
