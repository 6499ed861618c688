#include "publish/spool.h"

#include "core/rawfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace qts::publish {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxRun = 64;
constexpr std::size_t kCacheRecords = 4096;
// A segment this spool writes stays far below this; a larger one is no segment of it.
constexpr std::uint64_t kMaxSegmentFile = 1ULL << 30U;

template <typename T> bool ParseNumber(const std::string& text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

std::string SystemError(int error) {
    return std::strerror(error);
}

bool ReadFully(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The record at offset of an open segment, or nothing when it is missing, torn or damaged.
std::optional<SpoolRecord> Decode(int fd, std::uint64_t offset, std::uint64_t& size) {
    std::string bytes(kMaxSpoolHeader, '\0');
    std::size_t got = 0;
    if (!ReadFully(fd, offset, bytes.data(), bytes.size(), got) || got == 0) {
        return std::nullopt;
    }
    bytes.resize(got);
    const auto total = SpoolRecordSize(bytes);
    if (!total) {
        return std::nullopt;
    }
    if (*total > bytes.size()) {
        bytes.resize(static_cast<std::size_t>(*total));
        if (!ReadFully(fd, offset, bytes.data(), bytes.size(), got) || got != bytes.size()) {
            return std::nullopt;
        }
    }
    return DecodeSpoolRecord(bytes, size);
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

Spool::Spool(std::string folder, std::uint64_t limitBytes, SpoolFullPolicy policy)
    : m_folder(std::move(folder)), m_limit(limitBytes),
      m_segmentLimit(std::clamp<std::uint64_t>(limitBytes / 8, 16U << 10U, 8U << 20U)),
      m_policy(policy) {
    OpenFolder();
    std::string failure;
    FileDescriptor lock =
        OpenRegularFileIn(m_folderFd.Get(), "lock", O_RDWR | O_CREAT, 0600, failure);
    if (!lock.IsOpen()) {
        throw SpoolError("cannot use the spool folder " + m_folder + ": its lock file: " + failure);
    }
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        throw SpoolError("the spool folder " + m_folder +
                         " is in use by another run; give each run a spool of its own");
    }
    m_lockFd = lock.Release();
    try {
        Recover();
    } catch (...) {
        CloseReader();
        if (m_tailFd >= 0) {
            ::close(m_tailFd);
        }
        ::close(m_lockFd);
        throw;
    }
    m_lastSync = std::chrono::steady_clock::now();
}

Spool::~Spool() {
    try {
        Close();
    } catch (...) { // NOLINT(bugprone-empty-catch): a destructor cannot report
    }
    CloseReader();
    if (m_tailFd >= 0) {
        ::close(m_tailFd);
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

// The folder is a real folder of this user that no one else can write to, so nothing in it is
// another user's doing; only a folder made here gets its mode set (owner only).
void Spool::OpenFolder() {
    struct stat st {};
    if (::lstat(m_folder.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            throw SpoolError("cannot use the spool folder " + m_folder + ": " + SystemError(errno));
        }
        std::error_code ec;
        const fs::path parent = fs::path(m_folder).parent_path();
        if (!parent.empty()) {
            fs::create_directories(parent, ec);
        }
        if (ec) {
            throw SpoolError("cannot make the spool folder " + m_folder + ": " + ec.message());
        }
        // Made here, or by someone else a moment ago (checked below like any other folder).
        m_madeFolder = ::mkdir(m_folder.c_str(), S_IRWXU) == 0;
        if (!m_madeFolder && errno != EEXIST) {
            throw SpoolError("cannot make the spool folder " + m_folder + ": " +
                             SystemError(errno));
        }
    }
    m_folderFd =
        FileDescriptor(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_folderFd.IsOpen()) {
        const int error = errno;
        if (::lstat(m_folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            throw SpoolError("the spool folder " + m_folder +
                             " is a symbolic link, which is never followed; give a folder");
        }
        throw SpoolError(
            "cannot use the spool folder " + m_folder + ": " +
            (error == ENOTDIR ? std::string("it is not a folder") : SystemError(error)));
    }
    if (::fstat(m_folderFd.Get(), &st) != 0) {
        throw SpoolError("cannot use the spool folder " + m_folder + ": " + SystemError(errno));
    }
    if (st.st_uid != ::geteuid()) {
        throw SpoolError("the spool folder " + m_folder +
                         " belongs to another user; give a folder of your own with --mqtt-spool");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw SpoolError("the spool folder " + m_folder +
                         " can be written by other users; give a folder of your own with "
                         "--mqtt-spool (one that is missing is made for this user only)");
    }
    if (m_madeFolder) {
        ::fchmod(m_folderFd.Get(), S_IRWXU);
    }
}

FileDescriptor Spool::OpenIn(const std::string& name, int flags) const {
    std::string failure;
    FileDescriptor fd = OpenRegularFileIn(m_folderFd.Get(), name, flags, 0600, failure);
    if (!fd.IsOpen()) {
        throw SpoolError("cannot use the spool file " + m_folder + "/" + name + ": " + failure +
                         "; the spool is left as it is");
    }
    return fd;
}

void Spool::RemoveFile(const std::string& name) const {
    ::unlinkat(m_folderFd.Get(), name.c_str(), 0);
}

std::string Spool::SegmentName(std::uint64_t firstSeq) {
    char name[32];
    std::snprintf(name, sizeof name, "%020llu.seg", static_cast<unsigned long long>(firstSeq));
    return name;
}

std::string Spool::SegmentPath(std::uint64_t firstSeq) const {
    return m_folder + "/" + SegmentName(firstSeq);
}

std::uint64_t Spool::ReadHead() const {
    struct stat st {};
    if (::fstatat(m_folderFd.Get(), "head", &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        return 0;
    }
    const FileDescriptor fd = OpenIn("head", O_RDONLY);
    char text[32] = {};
    std::size_t got = 0;
    ReadFully(fd.Get(), 0, text, sizeof text - 1, got);
    std::string number(text, got);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    std::uint64_t head = 0;
    if (!ParseNumber(number, head) || head >= kMaxSpoolSeq) {
        throw SpoolError("the spool file " + m_folder +
                         "/head holds no record number this spool can use; the spool is left "
                         "as it is for inspection");
    }
    return head;
}

void Spool::Recover() {
    m_head = ReadHead();
    std::vector<std::uint64_t> firsts;
    // Listed through the folder checked, not by its name again.
    DIR* dir = ::fdopendir(::fcntl(m_folderFd.Get(), F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr) {
        throw SpoolError("cannot read the spool folder " + m_folder + ": " + SystemError(errno));
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        std::uint64_t first = 0;
        if (name.size() != 24 || !name.ends_with(".seg")) {
            continue;
        }
        if (!ParseNumber(name.substr(0, 20), first) || first >= kMaxSpoolSeq) {
            ::closedir(dir);
            throw SpoolError("the spool file " + m_folder + "/" + name +
                             " is named by no record number this spool can use; the spool is "
                             "left as it is for inspection");
        }
        firsts.push_back(first);
    }
    ::closedir(dir);
    std::sort(firsts.begin(), firsts.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> lost; // [from, to) never to be sent
    std::uint64_t previousEnd = 0;
    for (const std::uint64_t first : firsts) {
        Segment segment{first, first, 0, {}};
        const std::size_t lostBefore = lost.size();
        const std::uint64_t end = ScanSegment(segment, lost);
        const bool overlaps = !m_segments.empty() && first < previousEnd;
        if (end <= m_head || segment.bytes == 0 || overlaps) {
            // Acknowledged before the last run ended, empty, or overlapping: nothing to keep.
            if (overlaps) {
                m_tornBytes += segment.bytes;
            }
            lost.resize(lostBefore);
            RemoveFile(SegmentName(first));
            continue;
        }
        if (!m_segments.empty() && first > previousEnd) {
            lost.emplace_back(previousEnd, first);
            m_damageNotes.push_back(Plural(first - previousEnd, "record is", "records are") +
                                    " missing before segment " + SegmentName(first));
        }
        m_segments.push_back(std::move(segment));
        previousEnd = end;
    }
    m_nextSeq = std::max(previousEnd, m_head);
    if (!m_segments.empty()) {
        m_head = std::max(m_head, m_segments.front().firstSeq);
    }
    m_acked.assign(static_cast<std::size_t>(m_nextSeq - m_head), false);
    for (const auto& [from, to] : lost) {
        for (std::uint64_t seq = std::max(from, m_head); seq < to; ++seq) {
            m_acked[static_cast<std::size_t>(seq - m_head)] = true;
            ++m_damaged;
        }
    }
    while (!m_acked.empty() && m_acked.front()) {
        m_acked.pop_front();
        ++m_head;
    }
    m_recovered = static_cast<std::uint64_t>(std::count(m_acked.begin(), m_acked.end(), false));
    m_unacked = m_recovered;
    for (const Segment& s : m_segments) {
        m_bytes += s.bytes;
    }
    m_cursorSeq = m_head;
    m_cursorSegment = m_segments.empty() ? m_nextSeq : m_segments.front().firstSeq;
    m_cursorOffset = 0;
    OpenTail();
}

// Reads a segment's records, passes over damaged ones (noting the numbers lost), cuts off a torn
// tail, returns one past its last number.
std::uint64_t Spool::ScanSegment(Segment& segment,
                                 std::vector<std::pair<std::uint64_t, std::uint64_t>>& lost) {
    const std::string name = SegmentName(segment.firstSeq);
    const FileDescriptor fd = OpenIn(name, O_RDWR);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        throw SpoolError("cannot read the spool file " + m_folder + "/" + name + ": " +
                         SystemError(errno));
    }
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    if (fileSize > kMaxSegmentFile) {
        throw SpoolError("the spool file " + m_folder + "/" + name +
                         " is larger than any segment this spool writes; the spool is left as "
                         "it is for inspection");
    }
    std::string bytes(static_cast<std::size_t>(fileSize), '\0');
    std::size_t got = 0;
    if (!ReadFully(fd.Get(), 0, bytes.data(), bytes.size(), got)) {
        throw SpoolError("cannot read the spool file " + m_folder + "/" + name + ": " +
                         SystemError(errno));
    }
    bytes.resize(got);
    SegmentScanner scanner(bytes, segment.firstSeq);
    std::uint64_t expected = segment.firstSeq;
    while (const auto found = scanner.Next()) {
        if (found->damagedBefore > 0) {
            segment.skips[found->offset - found->damagedBefore] = found->offset;
        }
        if (found->record.seq > expected) {
            lost.emplace_back(expected, found->record.seq);
        }
        expected = found->record.seq + 1;
    }
    if (scanner.SkippedRecords() > 0) {
        m_damageNotes.push_back(
            Plural(scanner.SkippedRecords(), "damaged record", "damaged records") +
            " skipped in segment " + name);
    } else if (scanner.DamagedBytes() > 0) {
        m_damageNotes.push_back(Plural(scanner.DamagedBytes(), "damaged byte", "damaged bytes") +
                                " passed over in segment " + name);
    }
    const std::uint64_t end = scanner.End();
    if (end < got) {
        m_tornBytes += got - end;
        if (::ftruncate(fd.Get(), static_cast<off_t>(end)) == 0) {
            SyncToDisk(fd.Get());
        }
    }
    segment.endSeq = scanner.NextSeq();
    segment.bytes = end;
    return segment.endSeq;
}

void Spool::OpenTail() {
    if (m_segments.empty() || m_segments.back().bytes >= m_segmentLimit) {
        StartSegment();
        return;
    }
    m_tailFd = OpenIn(SegmentName(m_segments.back().firstSeq), O_WRONLY | O_APPEND).Release();
}

void Spool::StartSegment() {
    if (m_tailFd >= 0) {
        SyncToDisk(m_tailFd);
        ::close(m_tailFd);
        m_tailFd = -1;
    }
    m_tailFd = OpenIn(SegmentName(m_nextSeq), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC).Release();
    m_segments.push_back(Segment{m_nextSeq, m_nextSeq, 0, {}});
}

// Writes one encoded record at the tail's end, whole or not at all.
bool Spool::WriteRecord(const std::string& bytes, int& error) {
    Segment& tail = m_segments.back();
    const ssize_t written = ::write(m_tailFd, bytes.data(), bytes.size());
    if (written == static_cast<ssize_t>(bytes.size())) {
        return true;
    }
    error = written < 0 ? errno : ENOSPC;
    // No torn record stays behind: cut the file back to its last whole record.
    if (::ftruncate(m_tailFd, static_cast<off_t>(tail.bytes)) != 0) {
        m_tornBytes += bytes.size();
    }
    return false;
}

std::uint64_t Spool::Append(std::int64_t index, const std::string& run,
                            const std::string& payload) {
    if (m_nextSeq + 1 >= kMaxSpoolSeq) {
        throw SpoolError("the spool " + m_folder + " has used up its record numbers");
    }
    SpoolRecord record{m_nextSeq, index, run.substr(0, kMaxRun), payload};
    std::replace(record.run.begin(), record.run.end(), '\n', '_');
    std::replace(record.run.begin(), record.run.end(), '\r', '_');
    const std::string bytes = EncodeSpoolRecord(record);
    if (bytes.size() > m_limit) {
        throw SpoolError("a record of " + std::to_string(bytes.size()) +
                         " bytes is larger than the spool's limit");
    }
    while (m_bytes + bytes.size() > m_limit) {
        if (m_policy == SpoolFullPolicy::Stop) {
            throw SpoolError("the spool " + m_folder + " is full (" + std::to_string(Waiting()) +
                             " records wait for the broker, limit " + std::to_string(m_limit) +
                             " bytes)");
        }
        DropOldestSegment();
    }
    if (m_segments.empty() || m_segments.back().bytes >= m_segmentLimit) {
        StartSegment();
    }
    int error = 0;
    if (!WriteRecord(bytes, error)) {
        if (Waiting() > 0) {
            throw SpoolNoRoom("cannot write the spool " + m_folder + ": " + SystemError(error) +
                              " (" + std::to_string(Waiting()) + " records wait for the broker)");
        }
        // Everything on disk was acknowledged: its room is this record's.
        RemoveAllSegments();
        StartSegment();
        if (!WriteRecord(bytes, error)) {
            throw SpoolError("cannot write the spool " + m_folder + ": " + SystemError(error));
        }
    }
    Segment& tail = m_segments.back();
    m_cache.push_back(Cached{record, tail.firstSeq, tail.bytes, bytes.size()});
    if (m_cache.size() > kCacheRecords) {
        m_cache.pop_front();
    }
    tail.bytes += bytes.size();
    tail.endSeq = ++m_nextSeq;
    m_bytes += bytes.size();
    m_acked.push_back(false);
    ++m_unacked;
    m_unsynced = true;
    if (std::chrono::steady_clock::now() - m_lastSync >= std::chrono::seconds(1)) {
        SyncRecords();
    }
    return record.seq;
}

void Spool::CloseReader() {
    if (m_readFd >= 0) {
        ::close(m_readFd);
        m_readFd = -1;
    }
}

std::optional<SpoolRecord> Spool::ReadAtCursor(std::uint64_t& size) {
    if (m_readFd < 0 || m_readSegment != m_cursorSegment) {
        CloseReader();
        m_readFd = OpenIn(SegmentName(m_cursorSegment), O_RDONLY).Release();
        m_readSegment = m_cursorSegment;
    }
    auto record = Decode(m_readFd, m_cursorOffset, size);
    if (!record) {
        // A damaged stretch found when the spool opened: the next whole record follows it.
        const auto segment =
            std::find_if(m_segments.begin(), m_segments.end(),
                         [&](const Segment& s) { return s.firstSeq == m_cursorSegment; });
        if (segment != m_segments.end()) {
            const auto skip = segment->skips.find(m_cursorOffset);
            if (skip != segment->skips.end()) {
                m_cursorOffset = skip->second;
                record = Decode(m_readFd, m_cursorOffset, size);
            }
        }
    }
    return record;
}

std::optional<SpoolRecord> Spool::NextUnsent() {
    while (m_cursorSeq < m_nextSeq) {
        const std::uint64_t seq = m_cursorSeq;
        if (!m_cache.empty() && seq >= m_cache.front().record.seq) {
            const bool acked = m_acked[static_cast<std::size_t>(seq - m_head)];
            const Cached& c = m_cache[static_cast<std::size_t>(seq - m_cache.front().record.seq)];
            m_cursorSegment = c.segmentFirst;
            m_cursorOffset = c.offset + c.size;
            ++m_cursorSeq;
            if (!acked) {
                return c.record;
            }
            continue;
        }
        std::uint64_t size = 0;
        auto record = ReadAtCursor(size);
        if (!record) {
            // The end of this segment: the next one starts with the cursor's number.
            const auto next =
                std::find_if(m_segments.begin(), m_segments.end(),
                             [&](const Segment& s) { return s.firstSeq > m_cursorSegment; });
            if (next == m_segments.end()) {
                throw SpoolError("the spool " + m_folder + " cannot be read at record " +
                                 std::to_string(seq));
            }
            m_cursorSegment = next->firstSeq;
            m_cursorOffset = 0;
            continue;
        }
        m_cursorOffset += size;
        if (record->seq < seq) {
            continue; // acknowledged in an earlier run, before the head
        }
        if (record->seq >= m_nextSeq) {
            throw SpoolError("the spool " + m_folder + " holds record " +
                             std::to_string(record->seq) + " beyond its end");
        }
        // Numbers between were lost to damage and count as gone.
        m_cursorSeq = record->seq + 1;
        if (!m_acked[static_cast<std::size_t>(record->seq - m_head)]) {
            return record;
        }
    }
    return std::nullopt;
}

void Spool::Rewind() {
    m_cursorSeq = m_head;
    m_cursorSegment = m_segments.empty() ? m_nextSeq : m_segments.front().firstSeq;
    m_cursorOffset = 0;
}

void Spool::Acknowledge(std::uint64_t seq) {
    if (seq < m_head || seq >= m_nextSeq) {
        return; // dropped already, or acknowledged twice
    }
    bool& acked = m_acked[static_cast<std::size_t>(seq - m_head)];
    if (acked) {
        return;
    }
    acked = true;
    --m_unacked;
    while (!m_acked.empty() && m_acked.front()) {
        m_acked.pop_front();
        ++m_head;
        ++m_acksSinceHead;
    }
    m_cursorSeq = std::max(m_cursorSeq, m_head);
    RemoveAcknowledgedSegments();
    if (m_acksSinceHead >= 1000) {
        WriteHead();
    }
}

void Spool::RemoveAcknowledgedSegments() {
    bool removed = false;
    // The tail segment stays while it takes records; it goes once a newer one has started.
    while (m_segments.size() > 1 && m_segments.front().endSeq <= m_head) {
        if (m_readFd >= 0 && m_readSegment == m_segments.front().firstSeq) {
            CloseReader();
        }
        m_bytes -= m_segments.front().bytes;
        RemoveFile(SegmentName(m_segments.front().firstSeq));
        m_segments.pop_front();
        removed = true;
    }
    if (m_cursorSeq == m_head && !m_segments.empty() &&
        m_cursorSegment < m_segments.front().firstSeq) {
        Rewind();
    }
    if (removed) {
        WriteHead();
    }
}

// Every record on disk is acknowledged: the files go, the numbers go on.
void Spool::RemoveAllSegments() {
    CloseReader();
    if (m_tailFd >= 0) {
        ::close(m_tailFd);
        m_tailFd = -1;
    }
    for (const Segment& s : m_segments) {
        RemoveFile(SegmentName(s.firstSeq));
    }
    m_segments.clear();
    m_cache.clear();
    m_bytes = 0;
    m_acked.clear();
    m_head = m_nextSeq;
    m_cursorSeq = m_head;
    m_cursorSegment = m_nextSeq;
    m_cursorOffset = 0;
}

void Spool::DropOldestSegment() {
    if (m_segments.size() == 1) {
        StartSegment();
    }
    const Segment oldest = m_segments.front();
    for (std::uint64_t seq = std::max(m_head, oldest.firstSeq); seq < oldest.endSeq; ++seq) {
        if (!m_acked.front()) {
            ++m_dropped;
            --m_unacked;
        }
        m_acked.pop_front();
        ++m_head;
    }
    if (m_cursorSeq < m_head) {
        m_cursorSeq = m_head;
        m_cursorSegment = m_segments[1].firstSeq;
        m_cursorOffset = 0;
    }
    if (m_readFd >= 0 && m_readSegment == oldest.firstSeq) {
        CloseReader();
    }
    m_bytes -= oldest.bytes;
    RemoveFile(SegmentName(oldest.firstSeq));
    m_segments.pop_front();
    WriteHead();
}

void Spool::WriteHead(bool sync) {
    m_acksSinceHead = 0;
    // A new file renamed over the old: a crash leaves the old head or the new one. It is synced
    // only when the spool closes: a head older than the truth after a power cut only means
    // records published again, which subscribers drop by their index. Whatever stands at the
    // new file's name goes first (a link there is removed, never written through).
    RemoveFile("head.new");
    std::string failure;
    FileDescriptor fd =
        OpenRegularFileIn(m_folderFd.Get(), "head.new", O_WRONLY | O_CREAT | O_EXCL, 0600, failure);
    if (!fd.IsOpen()) {
        return; // an old head only means records published again, which subscribers drop
    }
    const std::string text = std::to_string(m_head) + "\n";
    const bool ok =
        ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        (!sync || SyncToDisk(fd.Get()) == 0);
    fd.Close();
    if (ok) {
        ::renameat(m_folderFd.Get(), "head.new", m_folderFd.Get(), "head");
    }
}

void Spool::Sync() {
    SyncRecords();
    WriteHead(true);
}

void Spool::Close() {
    if (m_closed) {
        return;
    }
    if (Waiting() > 0) {
        Sync();
        m_closed = true;
        return;
    }
    m_closed = true;
    RemoveAllSegments();
    RemoveFile("head");
    RemoveFile("head.new");
    RemoveFile("lock");
    if (m_madeFolder) {
        ::rmdir(m_folder.c_str()); // only when empty: nothing but the spool's own files went
    }
}

void Spool::SyncRecords() {
    if (m_tailFd >= 0 && m_unsynced) {
        SyncToDisk(m_tailFd);
    }
    m_unsynced = false;
    m_lastSync = std::chrono::steady_clock::now();
}

} // namespace qts::publish
