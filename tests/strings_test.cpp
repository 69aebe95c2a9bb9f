/*
 * Pins the exact results of the string helpers: number conversion both ways, splitting, and
 * comparison without regard to case. The file format of the database rests on several of these
 * rules, such as the dropping of empty pieces and the wording of the integer error.
 */
#include "toolkit/strings.h"

#include "support/error_message.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>

namespace {

struct IntegerCase {
    std::string text;
    std::optional<int> value;  // none: the text is refused
};

TEST(StringToIntegerTest, AcceptsOnlyAWholeIntWithinWhiteSpace) {
    const IntegerCase cases[] = {
        {" 12 ", 12},
        {"+5", 5},
        {"012", 12},
        {"-0", 0},
        {"\t-7\n", -7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"12a", {}},
        {"", {}},
        {"   ", {}},
        {"1.5", {}},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"+", {}},
        {"+-5", {}},
        {"1 2", {}},
        {"\r", {}},
    };
    // The test function and the conversion must agree on each text. A refused text appears in the
    // message unchanged, white space included.
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(stringIsInteger(c.text), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(stringToInteger(c.text), *c.value);
            continue;
        }
        EXPECT_EQ(messageOf([&] { stringToInteger(c.text); }),
                  "stringToInteger: Illegal integer format: \"" + c.text + "\"");
    }
}

TEST(IntegerToStringTest, WritesDecimalWithASignOnlyWhenNegative) {
    EXPECT_EQ(integerToString(0), "0");
    EXPECT_EQ(integerToString(920), "920");
    EXPECT_EQ(integerToString(-28830), "-28830");
    // INT_MIN has no positive counterpart in int, so negating the value before writing its digits
    // would overflow.
    EXPECT_EQ(integerToString(INT_MIN), "-2147483648");
}

TEST(RealToStringTest, GivesSixSignificantDigits) {
    EXPECT_EQ(realToString(2.25), "2.25");
    EXPECT_EQ(realToString(1.0 / 3.0), "0.333333");
    EXPECT_EQ(realToString(1234567.0), "1.23457e+06");
    EXPECT_EQ(realToString(0.0), "0");
    EXPECT_EQ(realToString(std::nan("")), "nan");
}

TEST(StringSplitTest, DropsEmptyPieces) {
    const std::pair<std::string, Vector<std::string>> cases[] = {
        {"a,b,c", {"a", "b", "c"}}, {",a,,b,", {"a", "b"}},         {",,,", {}}, {"", {}},
        {"one", {"one"}},           {"\n1,2\n\n3\n", {"1,2", "3"}},
    };
    for (const auto& [text, pieces] : cases) {
        // A text that holds a line feed is split at line feeds, so the comma in "1,2" stays inside
        // its piece.
        const std::string delimiter = text.find('\n') == std::string::npos ? "," : "\n";
        EXPECT_EQ(stringSplit(text, delimiter), pieces) << "text \"" << text << "\"";
    }
    // The delimiter is matched as a whole. The four dashes are two delimiters with an empty piece
    // between them, which is dropped.
    EXPECT_EQ(stringSplit("a--b----c", "--"), (Vector<std::string>{"a", "b", "c"}));
}

// Only A to Z and a to z are folded, whatever the locale; other bytes must be equal as they stand.
TEST(EqualsIgnoreCaseTest, FoldsOnlyAsciiLettersAndNeedsTheSameLength) {
    EXPECT_TRUE(equalsIgnoreCase("Beta Band", "bETA bAND"));
    EXPECT_TRUE(equalsIgnoreCase("", ""));
    EXPECT_FALSE(equalsIgnoreCase("Beta", "Beta "));
    EXPECT_FALSE(equalsIgnoreCase("[", "{"));        // 0x5B and 0x7B differ by the case bit only
    EXPECT_FALSE(equalsIgnoreCase("\xC9", "\xE9"));  // Latin-1 É and é are not letters here
    EXPECT_FALSE(equalsIgnoreCase("a-b", "a_b"));
}

}  // namespace
