// What the door learns about the caller's terminal: the telnet terminal
// type and window size, and the charset it decodes with how that was
// settled. On a line where a terminal answers and the port forces no
// charset, a probe finds the charset: a carriage return, a two-byte UTF-8
// letter, a cursor-position request and an erase of the row. A UTF-8
// terminal shows the letter in one column and answers column 2; a CP437
// terminal shows two glyphs and answers a later column.
#pragma once

#include <cstdint>
#include <string>

enum class Charset : uint8_t { cp437, utf8 };
// port: +utf8 or +cp437; probe: the terminal's answer; terminalType: the
// telnet terminal type names a CP437 terminal; noAnswer: nothing readable
// came in time; notAsked: no terminal answers on the line, or the door did
// not ask (an ASC caller).
enum class CharsetFrom : uint8_t { notAsked, port, probe, terminalType, noAnswer };

struct CallerTerminal {
    std::string type;           // the telnet terminal type; empty when none came
    uint16_t columns = 0;       // the window, 0 while not known
    uint16_t rows = 0;
    uint32_t windowChanges = 0; // reports that changed the window's size
    Charset charset = Charset::cp437;
    CharsetFrom charsetFrom = CharsetFrom::notAsked;
};

// The words the node's info and the status line use.
const char* charsetName(Charset charset);
const char* charsetFromName(CharsetFrom from);

// A telnet terminal type that only CP437 terminals send (ANSI, ANSI-BBS,
// SyncTERM, ...), compared without regard to case.
bool namesCp437Terminal(const std::string& type);

// How long the door waits for the probe's answer.
constexpr uint32_t probeAnswerMs = 300;
// The probe's bytes, sent as they stand on every charset.
const std::string& terminalProbeText();

// Reads the probe's answer, ESC [ row ; column R, out of the caller's
// bytes: every byte that turns out to be no part of it is handed back in
// order, as the caller's keys.
struct ProbeAnswerReader {
    uint8_t state = 0;          // 0 text, 1 after ESC, 2 row digits, 3 column digits
    std::string partial;        // the bytes of an answer begun
    uint32_t row = 0;
    uint32_t column = 0;
};
// True when the byte completed an answer (row and column set); keys gets
// the bytes that were no answer.
bool probeAnswerFeed(ProbeAnswerReader& reader, uint8_t byte, std::string& keys);
// An answer begun and never finished: its bytes were the caller's.
void probeAnswerGiveBack(ProbeAnswerReader& reader, std::string& keys);
// The answer's column after the probe's letter: 2 is UTF-8, 3 or more
// CP437; readable is false for anything else (the terminal showed nothing).
Charset charsetOfColumn(uint32_t column, bool& readable);
