// The test keyboard: keys that become waiting at set moments of the fake
// clock (milliseconds of its monotonic clock from when they were added).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "pc/keyboard.h"

class ScriptedKeyboard : public Keyboard {
public:
    bool keyWaiting() override;
    // Takes the next key; when none is due yet the fake clock moves on to
    // it. 0 when the script is used up.
    uint8_t readKey() override;
    std::string readLine(size_t maxLength) override;

    // Ordinary key bytes, due afterMs from now.
    void type(const std::string& keys, uint64_t afterMs = 0);
    void press(uint8_t key, uint64_t afterMs = 0);
    // An extended key: 0, then the scan code.
    void pressExtended(uint8_t scanCode, uint64_t afterMs = 0);
    void clear() { keys_.clear(); }
    // The sysop's terminal going away.
    void hangUpTerminal() { gone_ = true; }
    bool terminalGone() override { return gone_; }
    size_t keysLeft() const { return keys_.size(); }
    // Keys read so far.
    size_t keysRead() const { return read_; }

private:
    struct Timed {
        uint64_t dueMs;
        uint8_t key;
    };
    std::deque<Timed> keys_;
    size_t read_ = 0;
    bool gone_ = false;
};

// The one scripted keyboard; installScriptedKeyboard empties it (keys and
// count) and installs it, uninstallScriptedKeyboard leaves a keyboard without keys.
ScriptedKeyboard& scriptedKeyboard();
ScriptedKeyboard& installScriptedKeyboard();
void uninstallScriptedKeyboard();
