/*
 * Writes a JSON value as text, keeping the form of floating-point numbers in its own hands.
 * JsonText starts an empty string, and Write walks the value recursively and appends to it. Floats
 * go through JsonNumber; keys and the other plain values go through the library's dump, told to
 * replace invalid UTF-8 instead of throwing.
 */
#include "tasks/jsontext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace qts::tasks {

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    // The shortest digits that read back as this double, in scientific form: d.ddde+XX.
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc()) {
        return "null";
    }
    std::string text(buffer, end);
    std::string sign;
    // The sign is set aside so that the digit counts below hold; negative zero keeps it and
    // becomes "-0.0".
    if (text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits = text.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // Python writes fixed digits from 1e-4 up to 1e16, an exponent outside.
    if (exponent >= -4 && exponent < 16) {
        std::string fixed;
        if (exponent < 0) {
            // 0.00125 has exponent -3 and digits 125: two zeros after the point, then the digits.
            fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            // Too few digits are filled up with zeros: 1500 has digits 15 and needs four whole
            // ones, giving "1500.0". The ".0" keeps it a float for a reader.
            if (digits.size() <= whole) {
                fixed = digits + std::string(whole - digits.size(), '0') + ".0";
            } else {
                fixed = digits.substr(0, whole) + "." + digits.substr(whole);
            }
        }
        return sign + fixed;
    }
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) {
        mantissa += "." + digits.substr(1);
    }
    // The exponent has at least two digits: 1e-05, 1e+16, 1e-100.
    const int magnitude = exponent < 0 ? -exponent : exponent;
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + (magnitude < 10 ? "0" : "") +
           std::to_string(magnitude);
}

namespace {

// The depth is that of the value's own closing bracket; its members stand one level deeper. A
// negative indent drops the line breaks, while 0 keeps them without blanks.
void Write(const nlohmann::ordered_json& value, int indent, int depth, std::string& out) {
    const auto newline = [&](int level) {
        if (indent >= 0) {
            out += '\n';
            out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
        }
    };
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            out += first ? "" : ",";
            first = false;
            newline(depth + 1);
            // Wrapping the key as a JSON string gets it quoted and escaped.
            out += nlohmann::ordered_json(key).dump(-1, ' ', false,
                                                    nlohmann::json::error_handler_t::replace);
            out += indent >= 0 ? ": " : ":";
            Write(item, indent, depth + 1, out);
        }
        newline(depth);
        out += '}';
        return;
    }
    if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            out += first ? "" : ",";
            first = false;
            newline(depth + 1);
            Write(item, indent, depth + 1, out);
        }
        newline(depth);
        out += ']';
        return;
    }
    if (value.is_number_float()) {
        out += JsonNumber(value.get<double>());
        return;
    }
    // Integers, texts, flags and null as the library writes them (they have one form).
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string JsonText(const nlohmann::ordered_json& value, int indent) {
    std::string out;
    Write(value, indent, 0, out);
    return out;
}

} // namespace qts::tasks
