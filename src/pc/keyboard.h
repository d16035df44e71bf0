// The local keyboard as the BIOS offers it: a key-waiting test, a key read
// (one byte, or 0 then the PC scan code), the keyboard flag byte, and a
// line read with the console's own editing.
#pragma once

#include <cstdint>
#include <string>

class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual bool keyWaiting() = 0;
    // Waits for a key when none is waiting. Extended keys come as 0, then
    // the scan code on the next call.
    virtual uint8_t readKey() = 0;
    // A line typed at the console and ended by Enter, at most maxLength
    // characters; nothing else runs meanwhile.
    virtual std::string readLine(size_t maxLength) = 0;
    // The descriptor the idle wait watches for keys; -1 when none.
    virtual int pollDescriptor() { return -1; }
    // Milliseconds until a key held back in the keyboard settles by itself
    // (a lone Escape waiting out its pause); -1 when nothing is held. The
    // idle wait blocks no longer than this.
    virtual int msUntilSettled() { return -1; }
    // True once the sysop's terminal has gone (hung up, closed): no key will
    // ever come from it again.
    virtual bool terminalGone() { return false; }
};

// A line typed at a keyboard with simple local editing: printable keys are
// typed and echoed, Backspace takes the last one back, Enter ends the line,
// extended keys and controls are ignored. A 0 lead with no scan code after it
// means no key will come any more, and ends the line too.
std::string readEditedLine(Keyboard& keys, size_t maxLength);

Keyboard& keyboard();
// The terminal keyboard: raw bytes from the sysop's terminal (fd) decoded
// into PC keys. Made by the tty console when it opens.
Keyboard* makeTtyKeyboard(int fd);
void installKeyboard(Keyboard* keyboard);   // nullptr: a keyboard with no keys
// False while no console (or test) offers keys: no key can ever come.
bool keyboardInstalled();

// The BIOS keyboard flag byte (0040:0017): Caps 40h, Num 20h, Scroll 10h.
uint8_t& keyboardFlags();

// The PC speaker and the display border, recorded (the terminal console may
// ring the bell for a tone).
void speakerTone(uint16_t frequency);
void speakerOff();
uint16_t speakerFrequency();    // 0 when silent
uint32_t speakerToneCount();    // tones started since the last reset
void resetSpeakerAndBorder();   // silent, border 0, count 0, flags 0
void setBorder(uint8_t colour);
uint8_t borderColour();
