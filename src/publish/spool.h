#pragma once
// Records waiting for the broker, in order, on disk: each appended whole in one write, removed
// only when the broker has acknowledged it, kept across runs (a record torn by a crash is cut
// off when the spool opens again, a damaged one passed over and counted), bounded in size. The
// folder, the user's own and no one else's to write, holds segment files named by their first
// record's number, a "head" file with the first unacknowledged number and the lock; none of them
// is ever a link followed. A spool with nothing left to send removes its files when it closes.
#include "core/regularfile.h"
#include "publish/spoolrecord.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qts::publish {

enum class SpoolFullPolicy { Stop, DropOldest };

// The spool cannot take a record: full with the Stop policy, or the disk refused the write.
class SpoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The disk has no room for the record while records still wait: sending them frees their room.
class SpoolNoRoom : public SpoolError {
public:
    using SpoolError::SpoolError;
};

class Spool {
public:
    // Opens (or makes) the folder, takes it for this process and recovers what an earlier run
    // left. Throws SpoolError when the folder cannot be used (a link, another user's, writable
    // by others), another run holds it, or what it holds cannot be read without a guess (a head
    // or segment that is no file, numbers that do not fit); such a spool is left as it is.
    Spool(std::string folder, std::uint64_t limitBytes, SpoolFullPolicy policy);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Appends one record; throws SpoolError when it cannot be kept.
    std::uint64_t Append(std::int64_t index, const std::string& run, const std::string& payload);
    // The oldest record not handed out yet, which is then counted as sent.
    std::optional<SpoolRecord> NextUnsent();
    // Hands out the sent but unacknowledged records again from the oldest (a new connection
    // that cannot resend them by itself).
    void Rewind();
    // The broker has the record; acknowledged records leave the disk from the oldest on.
    void Acknowledge(std::uint64_t seq);
    // Writes the head and syncs the files.
    void Sync();
    // Syncs; when nothing waits, removes the spool's files (and its folder when it made it).
    void Close();

    std::uint64_t Waiting() const { return m_unacked; } // on disk, unacknowledged
    std::uint64_t Unsent() const { return m_nextSeq - m_cursorSeq; }
    std::uint64_t Dropped() const { return m_dropped; }
    std::uint64_t Recovered() const { return m_recovered; } // left by an earlier run
    std::uint64_t TornBytes() const { return m_tornBytes; }
    // Records of an earlier run lost to damage on disk, passed over; and what was found where
    // ("1 damaged record skipped in segment 00000000000000000000.seg").
    std::uint64_t Damaged() const { return m_damaged; }
    const std::vector<std::string>& DamageNotes() const { return m_damageNotes; }
    std::uint64_t Bytes() const { return m_bytes; }
    const std::string& Folder() const { return m_folder; }

private:
    struct Segment {
        std::uint64_t firstSeq = 0;
        std::uint64_t endSeq = 0; // one past its last record
        std::uint64_t bytes = 0;
        std::map<std::uint64_t, std::uint64_t> skips; // damaged stretch start -> next record
    };
    struct Cached {
        SpoolRecord record;
        std::uint64_t segmentFirst = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    static std::string SegmentName(std::uint64_t firstSeq);
    std::string SegmentPath(std::uint64_t firstSeq) const;
    void OpenFolder();
    FileDescriptor OpenIn(const std::string& name, int flags) const;
    void RemoveFile(const std::string& name) const;
    std::uint64_t ReadHead() const;
    void Recover();
    std::uint64_t ScanSegment(Segment& segment,
                              std::vector<std::pair<std::uint64_t, std::uint64_t>>& lost);
    void OpenTail();
    void StartSegment();
    bool WriteRecord(const std::string& bytes, int& error);
    void DropOldestSegment();
    void RemoveAllSegments();
    void RemoveAcknowledgedSegments();
    void WriteHead(bool sync = false);
    void SyncRecords();
    std::optional<SpoolRecord> ReadAtCursor(std::uint64_t& size);
    void CloseReader();

    std::string m_folder;
    std::uint64_t m_limit;
    std::uint64_t m_segmentLimit;
    SpoolFullPolicy m_policy;
    FileDescriptor m_folderFd;
    bool m_madeFolder = false; // made by this run: its mode is ours to set, it may go at the end
    bool m_closed = false;
    int m_lockFd = -1;
    int m_tailFd = -1;
    int m_readFd = -1; // the segment the cursor reads from disk
    std::uint64_t m_readSegment = 0;
    std::deque<Segment> m_segments;
    std::uint64_t m_head = 0;    // first unacknowledged
    std::uint64_t m_nextSeq = 0; // the next to append
    std::uint64_t m_cursorSeq = 0;
    std::uint64_t m_cursorSegment = 0; // the cursor's segment (its first number) and offset
    std::uint64_t m_cursorOffset = 0;
    std::deque<bool> m_acked; // from m_head to m_nextSeq; lost to damage counts as acknowledged
    std::uint64_t m_unacked = 0;
    std::deque<Cached> m_cache;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_recovered = 0;
    std::uint64_t m_tornBytes = 0;
    std::uint64_t m_damaged = 0;
    std::vector<std::string> m_damageNotes;
    std::uint64_t m_acksSinceHead = 0;
    bool m_unsynced = false;
    std::chrono::steady_clock::time_point m_lastSync{};
};

} // namespace qts::publish
