/*
 * Checks the conversion between code page 437 bytes and UTF-8 in both directions. Single bytes are
 * compared with a fixed table and with iconv, then bytes 1 to 255 go out to UTF-8 and back, and
 * whole strings follow. Decoding goes byte by byte: one Utf8Decoder is passed to successive
 * utf8ToCp437 calls and must stay the same for the whole of a character.
 */
#include "host/cp437.h"

#include <iconv.h>

#include <gtest/gtest.h>

namespace {

TEST(Cp437, ControlRangeShowsThePcGlyphs) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"}, {0x1B, "\u2190"},
        {0x1F, "\u25BC"}, {0x20, " "}, {0x41, "A"}, {0x7F, "\u2302"}, {0xB0, "\u2591"},
        {0xC4, "\u2500"}, {0xDB, "\u2588"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_STREQ(cp437ToUtf8(c.byte), c.utf8) << int(c.byte);
}

// The C library's converter knows the printable half of the code page.
TEST(Cp437, PrintableBytesAgreeWithIconv) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "no CP437 converter";
    }
    for (int b = 0x20; b < 0x100; ++b) {
        // 0x7F is skipped because the table here shows it as the glyph U+2302, while iconv takes
        // it for the DEL control.
        if (b == 0x7F) continue;
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* inp = in;
        char* outp = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << b;
        EXPECT_EQ(std::string(out, sizeof out - outLeft), cp437ToUtf8(static_cast<uint8_t>(b))) << b;
    }
    iconv_close(cd);
}

TEST(Cp437, EveryGlyphDecodesBackToItsByte) {
    for (int b = 1; b < 256; ++b) {
        // Each byte gets a fresh decoder, and got keeps the result of the last call: 0xC4 goes out
        // as E2 94 80, and the third call must return 0xC4.
        Utf8Decoder d;
        int got = -1;
        for (const char* p = cp437ToUtf8(static_cast<uint8_t>(b)); *p != 0; ++p) got = utf8ToCp437(d, static_cast<uint8_t>(*p));
        int expected = (b < 0x20 || b == 0x7F) ? '?' : b;   // controls come back only as controls
        if (b < 0x20 || b == 0x7F) {
            EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(b)), true), b);
        }
        EXPECT_EQ(got, expected) << b;
    }
}

TEST(Cp437, Utf8InputDecodesByteByByte) {
    struct Case {
        const char* utf8;
        std::string cp437;
    } cases[] = {
        {"caf\xC3\xA9", "caf\x82"},
        {"\xE2\x82\xAC", "?"},              // euro sign: no CP437 form
        {"\xF0\x9F\x98\x80!", "?!"},        // outside the basic plane
        {"\xC3" "A\r\n", "A\r\n"},          // a broken sequence never eats what follows
        {"\xC0\xAF", "?"},                  // overlong
        {"\xFF", "?"},
        {"\xE2\x94", "?"},                  // cut off at the end
        {"\x1b[A", "\x1b[A"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToCp437(std::string(c.utf8)), c.cp437) << c.utf8;
}

TEST(Cp437, TextsConvertBothWays) {
    std::string pc = "\xC9\xCD\xBB Hi \x01";
    EXPECT_EQ(cp437TextToUtf8(pc), "\u2554\u2550\u2557 Hi \u263A");
    std::string out;
    // The highest Unicode code point is 0x10FFFF, so this is the first value past the range and
    // must become the replacement character.
    appendUtf8(out, 0x110000);
    EXPECT_EQ(out, "\uFFFD");
}

}  // namespace
