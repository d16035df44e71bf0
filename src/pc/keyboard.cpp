#include "pc/keyboard.h"

#include "host/idle.h"
#include "keys/key_names.h"
#include "pc/text_screen.h"

namespace {

// The keyboard when no console offers keys: nothing ever waits.
class NoKeys : public Keyboard {
public:
    bool keyWaiting() override { return false; }
    uint8_t readKey() override { return 0; }
    std::string readLine(size_t) override { return std::string(); }
};

NoKeys noKeys;
Keyboard* installedKeyboard = nullptr;

// The BIOS data the door reaches through the keyboard and video services.
uint8_t biosKeyboardFlags = 0;
uint16_t toneFrequency = 0;
uint32_t tonesStarted = 0;

}  // namespace

std::string readEditedLine(Keyboard& keys, size_t maxLength) {
    std::string line;
    for (;;) {
        const uint8_t key = keys.readKey();
        if (key == 0) {
            if (keys.readKey() == 0) break;   // the scan code of an extended key
            continue;
        }
        if (key == enterKey) break;
        if (key == backspaceKey) {
            if (!line.empty()) {
                line.pop_back();
                screenWriteText("\b \b");
            }
        } else if (key >= 32 && key != escapeKey && line.size() < maxLength) {
            line.push_back(static_cast<char>(key));
            screenWriteChar(key);
        }
    }
    return line;
}

Keyboard& keyboard() {
    return installedKeyboard ? *installedKeyboard : noKeys;
}

void installKeyboard(Keyboard* keys) {
    installedKeyboard = keys;
    // The idle wait watches whichever keyboard is installed.
    setIdleKeySource({[] { return keyboard().pollDescriptor(); }, [] { return keyboard().msUntilSettled(); }});
}

bool keyboardInstalled() { return installedKeyboard != nullptr; }

uint8_t& keyboardFlags() {
    return biosKeyboardFlags;
}

void speakerTone(uint16_t frequency) {
    toneFrequency = frequency;
    ++tonesStarted;
}

void speakerOff() {
    toneFrequency = 0;
}

uint16_t speakerFrequency() {
    return toneFrequency;
}

uint32_t speakerToneCount() {
    return tonesStarted;
}

// The border belongs to the video state the text screen keeps.
void setBorder(uint8_t colour) {
    setBorderColour(colour);
}

uint8_t borderColour() {
    return textScreen().border;
}

void resetSpeakerAndBorder() {
    toneFrequency = 0;
    tonesStarted = 0;
    setBorderColour(0);
    biosKeyboardFlags = 0;
}
