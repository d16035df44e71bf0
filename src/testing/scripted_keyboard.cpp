/*
 * Plays back a queue of keys, each with a due moment on the monotonic clock. Only the front key
 * counts: keyWaiting tests it and readKey sleeps until it is due. Keys stay in the order they were
 * added, so one with an earlier moment still waits behind those before it.
 */
#include "testing/scripted_keyboard.h"

#include "host/clock.h"
#include "keys/key_names.h"

namespace {

ScriptedKeyboard theKeyboard;

}  // namespace

bool ScriptedKeyboard::keyWaiting() {
    return !keys_.empty() && keys_.front().dueMs <= monotonicMs();
}

uint8_t ScriptedKeyboard::readKey() {
    if (keys_.empty()) return 0;
    Timed next = keys_.front();
    uint64_t now = monotonicMs();
    // A key due at 5000 read at 2000 sleeps 3000 ms, which the fake clock passes at once.
    if (next.dueMs > now) systemClock().sleepMs(static_cast<uint32_t>(next.dueMs - now));
    keys_.pop_front();
    ++read_;
    return next.key;
}

std::string ScriptedKeyboard::readLine(size_t maxLength) {
    std::string line;
    while (!keys_.empty()) {
        uint8_t key = readKey();
        if (key == enterKey) break;
        if (key == backspaceKey) {
            if (!line.empty()) line.pop_back();
        } else if (key >= 32 && line.size() < maxLength) {
            line.push_back(static_cast<char>(key));
        }
    }
    return line;
}

void ScriptedKeyboard::type(const std::string& keys, uint64_t afterMs) {
    uint64_t due = monotonicMs() + afterMs;
    for (char c : keys) keys_.push_back(Timed{due, static_cast<uint8_t>(c)});
}

void ScriptedKeyboard::press(uint8_t key, uint64_t afterMs) {
    keys_.push_back(Timed{monotonicMs() + afterMs, key});
}

void ScriptedKeyboard::pressExtended(uint8_t scanCode, uint64_t afterMs) {
    uint64_t due = monotonicMs() + afterMs;
    // Both bytes share one due moment, so a reader that got the 0 can fetch the scan code without
    // a further wait.
    keys_.push_back(Timed{due, 0});
    keys_.push_back(Timed{due, scanCode});
}

ScriptedKeyboard& scriptedKeyboard() {
    return theKeyboard;
}

ScriptedKeyboard& installScriptedKeyboard() {
    theKeyboard = ScriptedKeyboard{};
    installKeyboard(&theKeyboard);
    return theKeyboard;
}

void uninstallScriptedKeyboard() {
    installKeyboard(nullptr);
}
