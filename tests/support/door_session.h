// A door session in process for tests: the fake clock, the scripted
// keyboard, a fresh screen, and either a caller on a scripted line through
// the FOSSIL driver or a local node without a port. Session values start as
// start-up leaves them: an hour from a logon at the clock's time, both
// watches on, the event placeholder.
//
//   DoorSession door;                    // remote caller at 10:00:00
//   door.line.receiveAfter(500, "x");
//   EXPECT_EQ(waitForKey(), 'x');
//   int code = door.runUntilEnd([] { waitForKey(); });   // catches ProcessEnd
#pragma once

#include <functional>
#include <string>

#include "testing/fake_clock.h"
#include "testing/scripted_keyboard.h"
#include "testing/scripted_line.h"

enum class Node { remote, local };

// Puts every global an in-process door touched back: the line, the FOSSIL,
// the wait's hooks, the scripted keyboard, the fake clock, signals, state.
void resetInProcessDoor();

struct DoorSession {
    explicit DoorSession(Node node = Node::remote, const std::string& clock = "10:00:00");
    ~DoorSession();
    DoorSession(const DoorSession&) = delete;
    DoorSession& operator=(const DoorSession&) = delete;

    // Runs fn until the door ends; the exit code, or -1 when fn returned.
    int runUntilEnd(const std::function<void()>& fn);
    // The screen's rows 1 to 25 as text, trailing blanks cut, one per line.
    std::string screen() const;
    // What the caller was sent, with the FOSSIL buffers flushed.
    std::string sent();

    std::string directory;   // host path of the node's directories
    FakeClock& clock;
    ScriptedKeyboard& keys;
    ScriptedLine line;
};
