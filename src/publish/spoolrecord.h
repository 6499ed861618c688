#pragma once
// One record of the spool on disk and the reading of a segment file's bytes. A record is
//   "R seq index length crc run\n" payload "\n"
// with the CRC-32 over the fields, the run and the payload. A segment holds records of rising
// numbers; a damaged record is passed over and the records after it are still found.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qts::publish {

struct SpoolRecord {
    std::uint64_t seq = 0;  // the spool's own number, one more for every record appended
    std::int64_t index = 0; // the record's index in its run
    std::string run;        // the run that logged it
    std::string payload;
};

// Record numbers stay below this, so that no count or "one past" of them wraps.
inline constexpr std::uint64_t kMaxSpoolSeq = 1'000'000'000'000'000'000ULL;
inline constexpr std::size_t kMaxSpoolHeader = 160;
inline constexpr std::uint64_t kMaxSpoolPayload = 64U << 20U;

std::string EncodeSpoolRecord(const SpoolRecord& record);

// The size of the whole record the header at the start of bytes announces (header, payload and
// line end), or nothing when no header of a record starts there.
std::optional<std::uint64_t> SpoolRecordSize(std::string_view bytes);

// The whole, undamaged record at the start of bytes and its size.
std::optional<SpoolRecord> DecodeSpoolRecord(std::string_view bytes, std::uint64_t& size);

// Walks a segment's bytes from the start: every whole record once, in order of its number, each
// of a number above the one before. Bytes that hold no whole record are passed over up to the
// next record that is whole; bytes at the end that do not are the torn tail.
class SegmentScanner {
public:
    SegmentScanner(std::string_view bytes, std::uint64_t firstSeq)
        : m_bytes(bytes), m_expected(firstSeq) {}

    struct Found {
        SpoolRecord record;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint64_t damagedBefore = 0; // bytes passed over just before it (0: none)
    };
    std::optional<Found> Next();

    // One past the last whole record: where the torn tail starts.
    std::uint64_t End() const { return m_end; }
    // The number after the last record handed out.
    std::uint64_t NextSeq() const { return m_expected; }
    // Damaged bytes passed over between whole records, and the runs of them.
    std::uint64_t DamagedBytes() const { return m_damagedBytes; }
    std::uint64_t DamagedStretches() const { return m_damagedStretches; }
    // Numbers skipped between whole records: records lost to the damage.
    std::uint64_t SkippedRecords() const { return m_skipped; }

private:
    std::optional<Found> At(std::uint64_t offset, std::uint64_t damagedBefore);

    std::string_view m_bytes;
    std::uint64_t m_expected;
    std::uint64_t m_pos = 0;
    std::uint64_t m_end = 0;
    std::uint64_t m_damagedBytes = 0;
    std::uint64_t m_damagedStretches = 0;
    std::uint64_t m_skipped = 0;
};

} // namespace qts::publish
