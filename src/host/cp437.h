// Code page 437 and Unicode: the glyphs the PC shows for each byte, as
// UTF-8 for the sysop's terminal and a UTF-8 caller, and the way back.
#pragma once

#include <cstdint>
#include <string>

// The bytes a terminal may act on instead of showing (00h-1Fh and 7Fh);
// the PC's screen shows a glyph for each of them.
constexpr bool isControlByte(uint8_t c) { return c < 0x20 || c == 0x7F; }

// The code point the PC shows for a byte; the control range gives its
// text-mode glyphs (0x01 a smiling face ... 0x7F a house), 0x00 a blank.
uint32_t cp437ToUnicode(uint8_t c);
// The same glyph as UTF-8 (one to three bytes, nul-terminated).
const char* cp437ToUtf8(uint8_t c);
// Appends the glyph's UTF-8 to out.
void appendCp437Utf8(std::string& out, uint8_t c);
// Appends any code point as UTF-8 (invalid ones as U+FFFD).
void appendUtf8(std::string& out, uint32_t codePoint);

// The CP437 byte for a code point; -1 when CP437 has no such character.
// Code points below 0x80 are their own byte (controls stay controls); the
// control-range glyphs are taken back to their bytes only when
// glyphsToControls is set.
int unicodeToCp437(uint32_t codePoint, bool glyphsToControls = false);

// Streaming UTF-8 decoder for input that arrives a byte at a time.
struct Utf8Decoder {
    uint32_t codePoint = 0;
    uint8_t needed = 0;     // continuation bytes still to come
    uint8_t seen = 0;       // bytes of the current sequence so far
};
// Feeds one byte. Returns the CP437 byte of a finished character, '?' for a
// character CP437 lacks or a malformed sequence, and -1 while a sequence is
// still open.
int utf8ToCp437(Utf8Decoder& decoder, uint8_t byte);
// A whole UTF-8 text to CP437 ("?" for what CP437 lacks).
std::string utf8ToCp437(const std::string& text);
// A whole CP437 text to UTF-8, every byte as its glyph.
std::string cp437TextToUtf8(const std::string& text);
