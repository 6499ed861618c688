// How the setup parser's time grows with the number of keys in a hostile setup text: the time
// per key should stay flat (linear parse or an early refusal), and a million keys must be done
// within a second. Prints a table of ratios; run by hand.
#include "tasks/setupfile.h"

#include <chrono>
#include <cstdio>
#include <string>

int main() {
    std::printf("%10s %12s %14s %16s\n", "keys", "seconds", "ns per key", "share of 1 s");
    double firstPerKey = 0;
    for (int keys = 1000; keys <= 1000000; keys *= 10) {
        std::string text = "{\"registers\": {";
        for (int k = 0; k < keys; ++k) {
            text += "\"K" + std::to_string(k) + "\": 0,";
        }
        text += "\"END\": 0}}";
        const auto start = std::chrono::steady_clock::now();
        const qts::tasks::SetupParseResult result = qts::tasks::ParseSetup(text);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double perKey = seconds * 1e9 / keys;
        if (firstPerKey == 0) {
            firstPerKey = perKey;
        }
        std::printf("%10d %12.6f %14.1f %15.4f%%  %s\n", keys, seconds, perKey, seconds * 100,
                    result.setup ? "parsed" : result.error.c_str());
    }
    return 0;
}
