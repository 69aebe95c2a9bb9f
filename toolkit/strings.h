// Strings: conversions between numbers and text, splitting, and case-blind comparison.
// All of them work on bytes and ignore the process's locale.
#ifndef TOOLKIT_STRINGS_H
#define TOOLKIT_STRINGS_H

#include "toolkit/collections.h"

#include <string>
#include <string_view>

// The integer in the radix (2 to 36), with "-" before a negative value and no leading zeros.
std::string integerToString(int value, int radix = 10);

// The integer that the text spells in the radix. White space around it is ignored, a "+" or "-"
// sign and leading zeros are allowed; anything else, an empty text or a value beyond int raises
// "stringToInteger: Illegal integer format: " and the text as given, in double quotes.
int stringToInteger(const std::string& text, int radix = 10);
// Whether stringToInteger takes the text.
bool stringIsInteger(const std::string& text, int radix = 10);

// The value with 6 significant digits, as C's "%g" writes it: 2.25, 1e+06, nan.
std::string realToString(double value);

// The pieces of the text between occurrences of the delimiter, in order, empty pieces dropped.
Vector<std::string> stringSplit(const std::string& text, const std::string& delimiter);

// True when both texts have the same length and are equal once A-Z are folded to a-z.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

#endif
