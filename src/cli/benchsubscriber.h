#pragma once
// What `subscribe` does with each message the broker hands it: the benches' statuses and
// readings to JSON lines or a datalog per bench and run. Whatever a message holds, it is taken or
// skipped and counted; none ends the run. Files are added to, never emptied.
#include "platform/clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace qts {
class DatalogFile;
}

namespace qts::cli {

struct SubscribeArguments {
    std::string output; // empty: JSON lines on standard output
    bool json = false;  // with output: one JSON-lines file instead of a datalog per bench
    std::int64_t count = 0;
    double durationS = 0.0;
    // The levels of the subscription before its first wildcard ("lab/" of lab/+): a bench's
    // file is named by the rest of its topic, which the file's stem already says.
    std::string fixedLevels;
};

// A topic as a part of a file name: letters, digits, '-' and '.' stay, the rest becomes '_'; a
// long one is cut and told apart by a hash of the whole.
std::string FileNamePart(const std::string& text);

// The error stream shared with a progress line that is rewritten in place ("\r"): a message
// first ends the progress line, so the two never run together.
class MessageLine {
public:
    explicit MessageLine(std::ostream& err) : m_err(err) {}
    // Rewrites the progress line.
    void Progress(const std::string& text);
    // The stream for a message of whole lines, after the progress line is ended.
    std::ostream& Message();
    // Ends the progress line, if one is shown.
    void End();

private:
    std::ostream& m_err;
    bool m_progressShown = false;
};

class BenchSubscriber {
public:
    // Opens the JSON-lines output (added to) when one is asked for; throws DeviceError when it
    // cannot be.
    BenchSubscriber(const SubscribeArguments& args, std::ostream& out, MessageLine& messages,
                    Clock& clock);
    ~BenchSubscriber();
    BenchSubscriber(const BenchSubscriber&) = delete;
    BenchSubscriber& operator=(const BenchSubscriber&) = delete;

    // One message; run is the sender's "run" property. Throws only when an output file cannot
    // be written.
    void Take(const std::string& topic, const std::string& run, const std::string& payload);
    // Writes what still waits for a status and closes the files; throws DeviceError when the
    // disk refused them.
    void Close();

    std::int64_t Written() const { return m_written; }
    std::int64_t Duplicates() const { return m_duplicates; }
    std::int64_t Skipped() const { return m_skipped; }

private:
    struct BenchRun;
    struct BenchSetup;
    using Key = std::pair<std::string, std::string>; // bench topic, run

    void TakeStatus(const std::string& bench, const std::string& payload);
    void TakeReading(const std::string& bench, const std::string& runName,
                     const std::string& payload);
    void Skip(const std::string& topic, const std::string& why);
    void OpenDatalog(const Key& key, BenchRun& run, const BenchSetup& setup);
    void CloseRun(const Key& key, BenchRun& run);
    void Refuse(BenchRun& run);

    const SubscribeArguments& m_args;
    std::ostream& m_out;
    MessageLine& m_messages;
    Clock& m_clock;
    std::unique_ptr<DatalogFile> m_jsonFile;
    std::map<Key, std::unique_ptr<BenchRun>> m_runs;
    std::map<Key, std::unique_ptr<BenchSetup>> m_setups;
    std::map<std::string, int> m_runsPerBench;
    std::set<std::string> m_paths; // files this subscriber opened: one bench each
    std::set<std::string> m_refusedBenches;
    std::int64_t m_written = 0;
    std::int64_t m_duplicates = 0;
    std::int64_t m_skipped = 0;
};

} // namespace qts::cli
