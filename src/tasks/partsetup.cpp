/*
 * Copies setup registers between a part, files and text, and lists where two setups differ.
 * Reading gives a Setup of row and count entries; applying writes those entries to the part and
 * ends in CompareSetup, so the caller gets back the registers that did not take their value. Both
 * loaders go through ParseSetup and differ in the error they throw: FileError for a file,
 * UsageError for text handed in. No state is kept between calls.
 */
#include "tasks/partsetup.h"

#include "core/regularfile.h"
#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "session/session.h"
#include "tasks/registernames.h"
#include "tasks/taskerror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace qts::tasks {

namespace {

// Settling waits after a write, as the program's windows wait after changing these.
float SettleMs(std::int16_t row) {
    switch (row) {
    case SMPL_PRD:
        return 10.0f;
    case AVG_CNT:
        return 30.0f;
    case GPIO_CTRL:
    case MSC_CTRL:
        return 150.0f;
    // Zero tells ApplySetup to go straight on without a delay.
    default:
        return 0.0f;
    }
}

// Registers that make a digital line an output. Before the new values go in they are written
// as 0, so no moment has two of them driving the same line.
bool DrivesLines(std::int16_t row) {
    return row == ALM_CTRL || row == GPIO_CTRL || row == MSC_CTRL;
}

} // namespace

Setup ReadSetup(Session& device) {
    Setup setup;
    for (const std::int16_t row : SetupRegisters()) {
        setup.entries.push_back({row, device.Read(row).count});
    }
    return setup;
}

Setup LoadSetupFile(const std::string& path) {
    std::string failure;
    const std::optional<std::string> text = ReadRegularFile(path, kMaxSetupFileBytes, failure);
    if (!text) {
        throw FileError("cannot open " + path + ": " + failure);
    }
    SetupParseResult result = ParseSetup(*text);
    if (!result.setup) {
        // A setup file the tool cannot use is a file error, like one it cannot read.
        throw FileError(path + ": " + result.error);
    }
    // ParseSetup reports a refusal by leaving setup empty and filling error, so the value may be
    // taken from here on.
    return *result.setup;
}

void SaveTextFile(const std::string& path, const std::string& text) {
    // The temporary file is refused when a link, FIFO or another writer stands in its place.
    const std::string temporary = path + ".part";
    std::string failure;
    FileDescriptor file = CreateExclusiveFile(temporary, failure);
    if (!file.IsOpen()) {
        throw FileError("cannot create " + temporary + ": " + failure);
    }
    bool written = true;
    // One write may take fewer bytes than asked, so the loop drops what went out and offers the
    // rest. A signal's EINTR is retried. Empty text skips the loop and gives an empty file.
    for (std::string_view rest(text); written && !rest.empty();) {
        const auto n = ::write(file.Get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 counts as failure too; otherwise the loop could spin without progress.
        written = n > 0;
        if (written) {
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Closing can report a write error that the writes did not, so its result counts as well. Up
    // to this point path itself has not been touched.
    const bool closed = file.Close();
    if (!written || !closed) {
        std::remove(temporary.c_str());
        throw FileError("cannot write " + path + ": the disk may be full");
    }
    std::remove(path.c_str()); // Windows does not rename over an existing file
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        throw FileError("cannot write " + path + ": " + std::strerror(errno));
    }
}

Setup ParseSetupText(const std::string& text, const std::string& origin) {
    SetupParseResult result = ParseSetup(text);
    if (!result.setup) {
        throw UsageError(origin + ": " + result.error);
    }
    return *result.setup;
}

std::vector<SetupDifference> ApplySetup(Session& device, const Setup& setup,
                                        const std::function<bool()>& stopRequested) {
    // Counts the entries of the second pass only. A stop before the third of them reports 2, and a
    // stop while the line registers are being zeroed reports 0.
    std::size_t loaded = 0;
    const auto checkStop = [&] {
        if (stopRequested && stopRequested()) {
            throw DeviceError("setup load stopped after " + std::to_string(loaded) + " of " +
                              std::to_string(setup.entries.size()) +
                              " registers: the part holds only part of the setup");
        }
    };
    for (const SetupEntry& entry : setup.entries) {
        if (DrivesLines(entry.row)) {
            checkStop();
            device.Write(entry.row, 0);
        }
    }
    // The real values go in only after the pass above has zeroed all the line registers this setup
    // names. Merging the two loops would let a new value meet an old one.
    for (const SetupEntry& entry : setup.entries) {
        checkStop();
        ++loaded;
        device.Write(entry.row, SetupWord(entry));
        if (entry.row == AUX_DAC) {
            device.LatchDac();
        }
        // The last entry's wait also runs before the read back in CompareSetup, which would
        // otherwise read a register still settling.
        if (const float ms = SettleMs(entry.row); ms > 0) {
            device.timing().DelayMs(ms);
        }
    }
    return CompareSetup(device, setup);
}

std::vector<SetupDifference> CompareSetup(Session& device, const Setup& setup) {
    std::vector<SetupDifference> differences;
    for (const SetupEntry& entry : setup.entries) {
        const std::int32_t actual = device.Read(entry.row).count;
        if (actual != entry.count) {
            differences.push_back({entry.row, entry.count, actual});
        }
    }
    return differences;
}

std::vector<SetupDifference> CompareSetups(const Setup& first, const Setup& second) {
    const auto find = [](const Setup& s, std::int16_t row) -> std::optional<std::int32_t> {
        for (const SetupEntry& e : s.entries) {
            if (e.row == row) {
                return e.count;
            }
        }
        return std::nullopt;
    };
    std::vector<SetupDifference> out;
    for (const SetupEntry& e : first.entries) {
        const auto other = find(second, e.row);
        // An empty optional differs from any count, so this one test catches both a changed and an
        // absent register. With first {1: 5, 2: 6} and second {2: 7, 3: 8} it adds row 1 (5,
        // nothing) and row 2 (6, 7); the loop below adds row 3 (nothing, 8).
        if (other != e.count) {
            out.push_back({e.row, e.count, other});
        }
    }
    for (const SetupEntry& e : second.entries) {
        if (!find(first, e.row)) {
            out.push_back({e.row, std::nullopt, e.count});
        }
    }
    return out;
}

} // namespace qts::tasks
