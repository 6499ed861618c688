/*
 * Reads one flat JSON object in a single forward pass, copying no text. ParseFlatJsonObject asks a
 * Cursor for one token after another and gives up at the first that fails, since the cursor does
 * not step back. Keys and string values are views into the caller's text and last only as long as
 * it does. Members are handed out as they are read, so a caller knows the object was whole only
 * from the return value.
 */
#include "tasks/flatjson.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace qts::tasks {

namespace {

// The position never passes the end of the text. Take and Value skip blanks first; String, Word
// and Number start exactly where the cursor stands.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    void SkipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\n')) {
            ++m_at;
        }
    }
    bool Take(char c) {
        SkipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool Peek(char c) {
        SkipSpace();
        return m_at < m_text.size() && m_text[m_at] == c;
    }
    bool AtEnd() {
        SkipSpace();
        return m_at == m_text.size();
    }

    // After the opening quote: up to the closing one.
    bool String(std::string_view& out) {
        const std::size_t start = m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                out = m_text.substr(start, m_at - start);
                ++m_at;
                return true;
            }
            // JSON allows no raw control characters in a string. Without the cast, UTF-8 bytes
            // above 0x7F would be negative where char is signed, and would be refused too.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c == '\\') {
                // Stepping onto the escaped character keeps the quote in a\"b from ending the
                // string.
                if (++m_at >= m_text.size()) {
                    return false;
                }
                const char e = m_text[m_at];
                if (e == 'u') {
                    // Ends on the fourth hex digit; the common step below moves past it.
                    for (int i = 0; i < 4; ++i) {
                        if (++m_at >= m_text.size() ||
                            !std::isxdigit(static_cast<unsigned char>(m_text[m_at]))) {
                            return false;
                        }
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
            ++m_at;
        }
        return false;
    }

    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) {
            return false;
        }
        m_at += word.size();
        return true;
    }

    static bool InNumber(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    bool Number(double& out) {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && InNumber(m_text[m_at])) {
            ++m_at;
        }
        // A value that starts with a character no number has, such as '{' or '[', ends here with
        // an empty run: this is how nesting is refused.
        if (start == m_at || m_text[start] == '+') {
            return false;
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_at;
        const auto [end, error] = std::from_chars(first, last, out);
        // The whole run must be one number: "1-2" is read only up to the 1 and fails, and "1e999"
        // fails as out of range.
        return error == std::errc() && end == last && std::isfinite(out);
    }

    bool Value(FlatJsonValue& v) {
        SkipSpace();
        if (m_at >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_at];
        if (c == '"') {
            ++m_at;
            v.kind = FlatJsonValue::Kind::String;
            return String(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = FlatJsonValue::Kind::Boolean;
            v.boolean = c == 't';
            return Word(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.kind = FlatJsonValue::Kind::Null;
            return Word("null");
        }
        v.kind = FlatJsonValue::Kind::Number;
        return Number(v.number);
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

bool ParseFlatJsonObject(
    std::string_view text,
    const std::function<void(std::string_view key, const FlatJsonValue&)>& member) {
    Cursor cursor(text);
    if (!cursor.Take('{')) {
        return false;
    }
    // The empty object needs its own case, because the loop insists on a key. For the same reason
    // a comma before the closing brace is refused.
    if (cursor.Take('}')) {
        return cursor.AtEnd();
    }
    while (true) {
        std::string_view key;
        FlatJsonValue value;
        if (!cursor.Take('"') || !cursor.String(key) || !cursor.Take(':') || !cursor.Value(value)) {
            return false;
        }
        member(key, value);
        if (cursor.Take(',')) {
            continue;
        }
        return cursor.Take('}') && cursor.AtEnd();
    }
}

} // namespace qts::tasks
