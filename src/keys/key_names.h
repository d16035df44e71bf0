// The keys and controls the door names, as the PC gives them: an ordinary key
// as its byte, an extended key as 0 and then its scan code. The sysop's
// terminal, the caller's keys, the chats and the local screen all name them
// from here.
#pragma once

#include <cstdint>

// Control bytes, as keys and in text alike.
constexpr uint8_t bellKey = 7;
constexpr uint8_t backspaceKey = 8;      // the PC's Backspace
constexpr uint8_t tabKey = 9;
constexpr uint8_t lineFeedKey = 10;
constexpr uint8_t verticalTabKey = 11;   // Ctrl-K
constexpr uint8_t formFeedKey = 12;      // Ctrl-L
constexpr uint8_t enterKey = 13;         // carriage return
constexpr uint8_t escapeKey = 27;
constexpr uint8_t deleteKey = 0x7F;      // what a terminal's Backspace sends
constexpr uint8_t ctrlRightBracketKey = 0x1D;   // Ctrl-]

// The extended keys a terminal can name, before modifiers.
enum class PcKey : uint8_t {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, pageUp, pageDown, insert, del,
};

// The scan codes of each extended key: plain, with Shift, Ctrl and Alt (0:
// the PC keyboard has no such combination, the plain key stands).
struct PcKeyScans {
    PcKey key;
    uint8_t plain, shift, ctrl, alt;
};
constexpr PcKeyScans pcKeyScans[] = {
    {PcKey::f1, 59, 84, 94, 104},   {PcKey::f2, 60, 85, 95, 105},   {PcKey::f3, 61, 86, 96, 106},
    {PcKey::f4, 62, 87, 97, 107},   {PcKey::f5, 63, 88, 98, 108},   {PcKey::f6, 64, 89, 99, 109},
    {PcKey::f7, 65, 90, 100, 110},  {PcKey::f8, 66, 91, 101, 111},  {PcKey::f9, 67, 92, 102, 112},
    {PcKey::f10, 68, 93, 103, 113}, {PcKey::f11, 133, 135, 137, 139}, {PcKey::f12, 134, 136, 138, 140},
    {PcKey::up, 72, 0, 141, 152},    {PcKey::down, 80, 0, 145, 160},  {PcKey::left, 75, 0, 115, 155},
    {PcKey::right, 77, 0, 116, 157}, {PcKey::home, 71, 0, 119, 151},  {PcKey::end, 79, 0, 117, 159},
    {PcKey::pageUp, 73, 0, 132, 153}, {PcKey::pageDown, 81, 0, 118, 161},
    {PcKey::insert, 82, 0, 146, 162}, {PcKey::del, 83, 0, 147, 163},
};

constexpr PcKeyScans scansOf(PcKey key) {
    for (const PcKeyScans& s : pcKeyScans)
        if (s.key == key) return s;
    return {key, 0, 0, 0, 0};
}

// The scan codes the door acts on by name.
constexpr uint8_t scanF1 = scansOf(PcKey::f1).plain;
constexpr uint8_t scanF2 = scansOf(PcKey::f2).plain;
constexpr uint8_t scanF3 = scansOf(PcKey::f3).plain;
constexpr uint8_t scanF7 = scansOf(PcKey::f7).plain;
constexpr uint8_t scanF10 = scansOf(PcKey::f10).plain;
// Shift-F1 to Shift-F10 and Ctrl-F1 to Ctrl-F10 run on as one range.
constexpr uint8_t scanShiftF1 = scansOf(PcKey::f1).shift;
constexpr uint8_t scanCtrlF10 = scansOf(PcKey::f10).ctrl;
constexpr uint8_t scanUp = scansOf(PcKey::up).plain;
constexpr uint8_t scanDown = scansOf(PcKey::down).plain;
constexpr uint8_t scanLeft = scansOf(PcKey::left).plain;
constexpr uint8_t scanRight = scansOf(PcKey::right).plain;
constexpr uint8_t scanPageUp = scansOf(PcKey::pageUp).plain;
constexpr uint8_t scanPageDown = scansOf(PcKey::pageDown).plain;
constexpr uint8_t scanShiftTab = 15;
// Ctrl-@ (Ctrl-2): the terminal sends NUL, the PC gives 0 and scan code 3.
constexpr uint8_t scanCtrlAt = 3;
// Alt-1 to Alt-9, then Alt-0.
constexpr uint8_t scanAlt1 = 120;
constexpr uint8_t scanAlt0 = 129;

// Alt+letter scan codes, a to z (the PC keyboard's rows).
constexpr uint8_t altLetterScans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

// Alt with a letter, named in lower case: scanAlt('q') is Alt-Q.
constexpr uint8_t scanAlt(char letter) {
    return altLetterScans[letter - 'a'];
}
