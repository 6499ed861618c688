// The spool's segment reader on a segment of whole records damaged as the input says: every
// record left whole is handed out once, in order, and nothing else is; the spool opened on the
// same bytes sends exactly what the reader found.
#include "publish/spool.h"
#include "publish/spoolrecord.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace qts::publish;

namespace {

// One folder for the run, removed when it ends.
struct RunFolder {
    std::string path =
        (fs::temp_directory_path() / ("qts-fuzz-spool-" + std::to_string(::getpid()))).string();
    ~RunFolder() {
        std::error_code unused;
        fs::remove_all(path, unused);
    }
};

const std::string& Folder() {
    static const RunFolder folder;
    return folder.path;
}

} // namespace

// Input: a record count, payload lengths, then (offset, byte) pairs written over the segment and
// a final length cut.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t count = data[0] % 40U;
    std::size_t at = 1;
    std::string segment;
    std::vector<std::size_t> starts;
    std::vector<SpoolRecord> records;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = at < size ? data[at++] % 64U : 8;
        SpoolRecord r{i, static_cast<std::int64_t>(i) + 1, "run", std::string(length, 'p')};
        r.payload += std::to_string(i);
        starts.push_back(segment.size());
        segment += EncodeSpoolRecord(r);
        records.push_back(std::move(r));
    }
    starts.push_back(segment.size());
    std::string damaged = segment;
    while (at + 2 < size && !damaged.empty()) {
        const std::size_t offset =
            (data[at] | static_cast<std::size_t>(data[at + 1]) << 8U) % damaged.size();
        damaged[offset] = static_cast<char>(data[at + 2]);
        at += 3;
    }
    if (at < size && !damaged.empty() && (data[at] & 1U) != 0) {
        damaged.resize(damaged.size() - data[at] % damaged.size());
    }
    std::vector<bool> whole(count);
    for (std::size_t i = 0; i < count; ++i) {
        whole[i] = starts[i + 1] <= damaged.size() &&
                   damaged.compare(starts[i], starts[i + 1] - starts[i], segment, starts[i],
                                   starts[i + 1] - starts[i]) == 0;
    }
    SegmentScanner scanner(damaged, 0);
    std::vector<std::uint64_t> found;
    while (const auto f = scanner.Next()) {
        const std::uint64_t seq = f->record.seq;
        if (seq >= count || (!found.empty() && seq <= found.back()) ||
            f->record.payload != records[seq].payload || f->record.index != records[seq].index) {
            std::abort(); // out of order, twice, or not a record that was written
        }
        found.push_back(seq);
    }
    for (std::size_t i = 0, j = 0; i < count; ++i) {
        while (j < found.size() && found[j] < i) {
            ++j;
        }
        if (whole[i] && (j == found.size() || found[j] != i)) {
            std::abort(); // a whole record not handed out
        }
    }
    // The spool over the same bytes sends what the reader found.
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    std::ofstream(Folder() + "/00000000000000000000.seg", std::ios::binary) << damaged;
    std::vector<std::uint64_t> sent;
    try {
        Spool spool(Folder(), 1U << 20U, SpoolFullPolicy::Stop);
        while (auto r = spool.NextUnsent()) {
            sent.push_back(r->seq);
        }
    } catch (const SpoolError&) {
        std::abort();
    }
    if (sent != found) {
        std::abort();
    }
    return 0;
}
