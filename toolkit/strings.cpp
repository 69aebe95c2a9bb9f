// The string functions: integer parsing and printing in any radix through <charconv>, %g for
// reals, splitting, and comparison with A-Z folded; each works on bytes, never the locale.
#include "toolkit/strings.h"

#include "toolkit/errors.h"

#include <charconv>
#include <optional>

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The integer that the text spells, white space around it ignored; none when it spells none.
std::optional<int> parsedInteger(const std::string& text, int radix) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && isWhiteSpace(*first)) ++first;
    while (last > first && isWhiteSpace(last[-1])) --last;
    // from_chars takes a "-" but no "+"; a "+" may stand only before the digits.
    if (first < last && *first == '+' && last - first > 1 && first[1] != '-') ++first;

    int value = 0;
    auto [end, failure] = std::from_chars(first, last, value, radix);
    if (first == last || failure != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace

std::string integerToString(int value, int radix) {
    char digits[40];
    auto [end, failure] = std::to_chars(digits, digits + sizeof digits, value, radix);
    return std::string(digits, end);
}

int stringToInteger(const std::string& text, int radix) {
    const std::optional<int> value = parsedInteger(text, radix);
    if (!value) error("stringToInteger: Illegal integer format: \"" + text + "\"");
    return *value;
}

bool stringIsInteger(const std::string& text, int radix) {
    return parsedInteger(text, radix).has_value();
}

std::string realToString(double value) {
    constexpr int significantDigits = 6;
    char text[32];
    auto [end, failure] = std::to_chars(text, text + sizeof text, value, std::chars_format::general,
                                        significantDigits);
    return std::string(text, end);
}

Vector<std::string> stringSplit(const std::string& text, const std::string& delimiter) {
    Vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t found = delimiter.empty() ? std::string::npos : text.find(delimiter, start);
        std::size_t end = found == std::string::npos ? text.size() : found;
        if (end > start) pieces.add(text.substr(start, end - start));
        if (found == std::string::npos) break;
        start = found + delimiter.size();
    }
    return pieces;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}
