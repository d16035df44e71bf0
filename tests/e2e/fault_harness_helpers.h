// The door binary run as a BBS runs it, with the caller on a socket or a
// pair of pipes and, when asked, the sysop on a pseudo-terminal, so a test
// can cut the connection, send a signal or fill the disk at a chosen moment
// and then look at the exit status, the node status file and the terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/records.h"
#include "door/state.h"

// A demo board for node 1 in a temporary directory, with a remote caller on
// COM1 through the FOSSIL driver.
struct FaultBoard {
    std::string dir;
    explicit FaultBoard(const std::vector<std::string>& extraArgs = {});
    ~FaultBoard();
    FaultBoard(const FaultBoard&) = delete;
    FaultBoard& operator=(const FaultBoard&) = delete;

    // dir + "/" + relative, with the real spelling of each existing component.
    std::string path(const std::string& relative) const;
    void editConfig(const std::function<void(DoorConfig&)>& change) const;
    void editDropFile(const std::function<void(DropFile&)>& change) const;
    // NODE.1 in the data directory; false when it is missing.
    bool nodeStatus(NodeStatusFields& node, size_t& fileSize) const;
    // Makes a directory read-only, also for root (immutable); false when the
    // file system does not let it be done.
    bool makeReadOnly(const std::string& relative) const;
};

enum class CallerKind { socket, pipes };

struct DoorOptions {
    CallerKind caller = CallerKind::socket;
    bool sysopTerminal = false;      // TOLVAR_CONSOLE=tty on a pseudo-terminal
    // A caller on pipes who reads nothing: the door's output pipe is full
    // before the door starts and is never read.
    bool callerStopsReading = false;
    unsigned long fileSizeLimit = 0;   // RLIMIT_FSIZE in bytes; 0 for none
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> args{"1"};
    int openFileLimit = 0;           // RLIMIT_NOFILE for the door; 0 leaves it
    // The door runs without root's rights (see support/unprivileged.h), on
    // a board given to that user.
    bool unprivileged = false;
};

class DoorProcess {
public:
    DoorProcess(const FaultBoard& board, const DoorOptions& options);
    ~DoorProcess();   // kills a door still running
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    // Gathers output until the caller's stream holds needle; false after ms.
    bool waitForCaller(const std::string& needle, int ms = 10000);
    // Gathers output until the caller's stream holds at least count bytes.
    bool waitForCallerBytes(size_t count, int ms = 10000);
    bool waitForSysop(const std::string& needle, int ms = 10000);
    void sendCaller(const std::string& bytes);
    void sendSysop(const std::string& bytes);
    // The caller hangs up: both of our ends of the connection closed.
    void closeCaller();
    void signal(int sig);
    // The caller sends unit over and over, from a process of its own, until
    // the door's end of the connection goes; on pipes with a backlog the
    // door never catches up with.
    void floodCaller(const std::string& unit);
    // True once the door sleeps (process state S) and stays asleep for a
    // few looks; false after ms.
    bool waitUntilAsleep(int ms = 10000);
    // True once the door holds a file whose path ends with name open.
    bool waitForOpenFile(const std::string& name, int ms = 10000);
    // Bytes the door has read so far, from every file and connection.
    unsigned long long bytesRead() const;
    // The door was killed by a signal rather than ending with a code.
    bool killedBySignal() const { return killed_; }
    // Answers each of the prompts with key whenever it shows, until the door
    // ends; the exit status as wait gives it.
    int answerUntilEnd(const std::vector<std::string>& prompts, const std::string& key, int ms = 15000);
    // Waits for the end: the exit code, 128 + n when killed by signal n,
    // -1 when it did not end within ms (it is then killed).
    int wait(int ms = 15000);
    pid_t pid() const { return pid_; }

    std::string caller;          // everything the caller received
    std::string sysop;           // everything written to the sysop's terminal
    std::string errors() const;  // the door's standard error
    // The sysop terminal's modes now, and as they were before the door ran.
    termios terminalNow() const;
    termios terminalBefore;

private:
    void pump(int ms);
    // Pumps until done() holds; false when ms pass first.
    bool pumpUntil(const std::function<bool()>& done, int ms);
    pid_t pid_ = -1;
    int callerRead_ = -1;
    int callerWrite_ = -1;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    std::string errorsPath_;
    int status_ = -1;
    bool killed_ = false;
    bool callerReads_ = true;
    pid_t flooder_ = -1;
};

// The session was closed: node free, NODE.1 written whole.
void expectNodeFree(const FaultBoard& board);
// The sysop's terminal has its modes back.
void expectTerminalRestored(const DoorProcess& door);

// The bytes of a file, empty when it is missing.
std::string fileBytes(const std::string& path);
void putFileBytes(const std::string& path, const std::string& bytes);
