// The chats' test bench: a node with its files in a temporary tree, the fake
// clock, the scripted keyboard and the screen model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "keys/key_names.h"
#include "line/line_filters.h"
#include "testing/scripted_keyboard.h"
#include "testing/scripted_line.h"
#include "pc/text_screen.h"
#include "support/board_fixture.h"
#include "support/process_end.h"

namespace chat_test {

constexpr uint8_t sysopColour = 0x0E;    // entry 10: @X0E
constexpr uint8_t callerColour = 0x0B;   // entry 11: @X0B

// The scripted keyboard that keeps a copy of the screen as it stood when
// the sysop's Escape was read: the chats clear or cover their text at the end.
class SnapshotKeyboard : public ScriptedKeyboard {
public:
    uint8_t readKey() override;
    TextScreen atEscape;
    bool taken = false;
    // Runs after each key is read (a caller's byte arriving meanwhile).
    std::function<void(uint8_t)> afterRead;
};

class ChatFixture : public ::testing::Test {
protected:
    BoardFixture board;
    SnapshotKeyboard keys;
    ScriptedLine line;

    void SetUp() override;
    void TearDown() override;

    // A remote caller on COM1 through the FOSSIL driver, on the scripted line.
    void goRemote();
    // The same through the telnet filter, as on a telnet line.
    void goRemoteTelnet();
    void goRemoteOn(Line* through);
    std::unique_ptr<FilteredLine> telnet;
    // What the caller's terminal received so far.
    std::string callerStream();
    // The screen as it was when the sysop's Escape was read.
    void showScreenAtEscape();

    // The node's activity log, LOG<node>.TXT, as it stands.
    std::string logText() const;
    // The status byte of NODE.<node>; -1 when the file is missing.
    int nodeStatus() const;
    // WORDWRAP.CFG in the system directory, bytes as given.
    void writeWordwrap(const std::string& bytes) const;
    // A display file in the text directory (the name with its extension).
    void writeTextFile(const std::string& name, const std::string& text) const;
};

// The ANSI sequence a colour code becomes for the caller.
std::string ansiColour(const std::string& code);
// The stream with its ESC [ ... sequences taken out.
std::string withoutSequences(const std::string& stream);

// n characters cycling through a to z.
std::string letters(size_t n);

}  // namespace chat_test
