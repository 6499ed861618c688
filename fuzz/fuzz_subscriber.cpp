// The subscriber's handling of messages: any payload on any topic is taken or skipped, never a
// crash; every JSON line it writes is a record of the bench it came from, read back alike.
#include "cli/benchsubscriber.h"
#include "platform/clock.h"
#include "tasks/recordcodec.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One folder for the run, removed when it ends.
struct RunFolder {
    std::string path =
        (fs::temp_directory_path() / ("qts-fuzz-sub-" + std::to_string(::getpid()))).string();
    ~RunFolder() {
        std::error_code unused;
        fs::remove_all(path, unused);
    }
};

} // namespace

// Input: messages separated by NUL bytes; each starts with a byte choosing its topic and run.
// The first byte chooses JSON lines on a stream or datalogs in a temporary folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static const RunFolder run;
    const std::string& folder = run.path;
    const bool datalogs = (data[0] & 1U) != 0;
    qts::cli::SubscribeArguments args;
    if (datalogs) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        args.output = folder + "/lab.csv";
        args.fixedLevels = "lab/";
    }
    static const char* const kBenches[] = {"lab/b1", "lab/b\xc3\xa4nch", "lab/b\xc3\xbcnch",
                                           "lab/a_b/c", "lab/a/b_c"};
    std::ostringstream out;
    std::ostringstream err;
    qts::cli::MessageLine messages(err);
    qts::MonotonicClock clock;
    std::int64_t readings = 0;
    {
        qts::cli::BenchSubscriber subscriber(args, out, messages, clock);
        const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
        std::size_t from = 0;
        while (from < all.size()) {
            std::size_t end = all.find('\0', from);
            if (end == std::string_view::npos) {
                end = all.size();
            }
            const std::string_view message = all.substr(from, end - from);
            from = end + 1;
            if (message.empty()) {
                continue;
            }
            const auto choice = static_cast<unsigned char>(message[0]);
            const std::string bench = kBenches[choice % 5U];
            const bool status = (choice & 0x80U) != 0;
            readings += status ? 0 : 1;
            subscriber.Take(bench + (status ? "/status" : "/readings"),
                            "run" + std::to_string((choice >> 3U) & 3U),
                            std::string(message.substr(1)));
        }
        subscriber.Close();
        if (subscriber.Written() > readings || subscriber.Written() < 0) {
            std::abort();
        }
    }
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        const auto record = qts::tasks::DecodeRecord(line);
        if (!record || !record->index || line.rfind(R"({"topic":"lab/)", 0) != 0) {
            std::abort();
        }
    }
    return 0;
}
