#pragma once
// One JSON object whose members are all numbers, booleans, strings or null: what the tool
// writes on each line of `log --json`. A small parser of its own because a log of millions of
// lines must read in seconds; anything else (nesting, a torn line) is refused, never guessed.
#include <functional>
#include <string_view>

namespace qts::tasks {

struct FlatJsonValue {
    enum class Kind { Number, Boolean, String, Null };
    Kind kind = Kind::Null;
    double number = 0.0;
    bool boolean = false;
    std::string_view text; // a string's contents as written (escapes left in)
};

// Calls `member` for each member in order; false when the text is no such object (the members
// before the fault have been reported).
bool ParseFlatJsonObject(
    std::string_view text,
    const std::function<void(std::string_view key, const FlatJsonValue&)>& member);

} // namespace qts::tasks
