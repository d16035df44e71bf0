/*
 * Checks five string helpers at their edges: empty input, counts out of range, and characters just
 * beside the ones a helper acts on. Each test calls its helper directly and shares no state, so
 * they can run in any order.
 */
#include "util/text.h"

#include <gtest/gtest.h>

TEST(StripTrailingBackslash, RemovesExactlyOne) {
    EXPECT_EQ(stripTrailingBackslash("C:\\TOLVAR\\"), "C:\\TOLVAR");
    EXPECT_EQ(stripTrailingBackslash("C:\\TOLVAR\\\\"), "C:\\TOLVAR\\");
    EXPECT_EQ(stripTrailingBackslash("\\"), "");
    EXPECT_EQ(stripTrailingBackslash(""), "");
    EXPECT_EQ(stripTrailingBackslash("C:\\TOLVAR"), "C:\\TOLVAR");
}

TEST(ContainsChar, ExactByteComparison) {
    EXPECT_TRUE(containsChar("abc", 'b'));
    EXPECT_FALSE(containsChar("abc", 'B'));
    EXPECT_FALSE(containsChar("", 'a'));
    // The length 3 keeps the zero byte in the string; built from the bare literal it would end
    // after the a.
    EXPECT_TRUE(containsChar(std::string("a\0b", 3), '\0'));
}

TEST(UpperCase, OnlyAsciiLetters) {
    EXPECT_EQ(upperCase("quick Zz09"), "QUICK ZZ09");
    // Accented letters of code page 437 stay as they are.
    EXPECT_EQ(upperCase("\x81\x84\xA4"), "\x81\x84\xA4");
    // These four sit directly beside a to z and A to Z in ASCII, so a range check that is off by
    // one changes one of them.
    EXPECT_EQ(upperCase("`{@["), "`{@[");
}

TEST(FitWidth, CutsAndPads) {
    EXPECT_EQ(fitWidth("ABCDEF", 3, true), "ABC");
    EXPECT_EQ(fitWidth("ABCDEF", 3, false), "ABC");
    EXPECT_EQ(fitWidth("AB", 5, true), "AB   ");
    EXPECT_EQ(fitWidth("AB", 5, false), "AB");
    EXPECT_EQ(fitWidth("AB", 0, true), "");
    EXPECT_EQ(fitWidth("AB", -4, true), "");
    // No text grows past 255 characters.
    EXPECT_EQ(fitWidth("AB", 1000, true).size(), 255u);
}

struct WordCase {
    const char* text;
    int word;
    const char* expected;
};

// Words count from 1, and 0 or less gives the first. A tab does not separate words.
TEST(WordAt, FieldsOfALine) {
    const WordCase cases[] = {
        {"  10:30 RUN  X", 0, "10:30"},
        {"  10:30 RUN  X", 1, "10:30"},
        {"  10:30 RUN  X", 2, "RUN"},
        {"  10:30 RUN  X", 3, "X"},
        {"  10:30 RUN  X", 4, ""},
        {"  10:30 RUN  X", 255, ""},
        {"A  ", 2, " "},
        {"A ", 2, ""},
        {"A", 1, "A"},
        {"A", 2, ""},
        {"", 1, ""},
        {"   ", 1, " "},
        {"ONE", -3, "ONE"},
        {"a\tb c", 1, "a\tb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wordAt(c.text, c.word), c.expected) << '"' << c.text << "\" word " << c.word;
    }
}
