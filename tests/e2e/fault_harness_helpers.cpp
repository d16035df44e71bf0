/*
 * Builds a throwaway board directory, starts the door as a child process on it, and lets a test
 * play the caller and, on request, the sysop at a terminal. The door runs inside that directory,
 * so the board has to outlive it. Output is gathered by polling: the waiting methods call pump
 * again and again, which appends whatever has arrived to the caller and sysop strings that tests
 * then search. The door's exit is collected once and kept in status_, where a negative value means
 * it has not been collected yet.
 */
#include "fault_harness_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Reads to the end of the stream instead of asking for the size, because files under /proc report
// a size of zero. A file that cannot be opened gives an empty string.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mkdtemp writes the chosen letters over the six X characters in place, so pattern holds the real
// directory name on return.
std::string makeTempDir(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Gives -1 when the program was killed by a signal and 127 when it could not be started, so a test
// against 0 catches both. execv does not search PATH, so the first element must be a path.
int runAndWait(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The steady clock keeps deadlines right when the system time is changed during a test.
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The smallest pipe the kernel gives, filled up, so the door's first write
// finds no room; the descriptor is handed over blocking, as a BBS would.
void fillPipe(int fd) {
    ::fcntl(fd, F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '.');
    // With a capacity of 4096 the first write fills the pipe and the second fails with EAGAIN,
    // which ends the loop. Without O_NONBLOCK that second write would hang the test.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

// The process state letter of /proc/<pid>/stat (R, S, D, Z ...).
char processState(pid_t pid) {
    std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is the safe anchor. In "42 (door) S 1" it is at index 8 and the state at index 10.
    // A process that is gone gives '?'.
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Everything that can be read now, without waiting.
void drainInto(int fd, std::string& into) {
    if (fd < 0) return;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Ends on an empty non-blocking descriptor, on end of file and on an error alike. The
        // descriptor must be non-blocking, or the read after the last byte would hang.
        if (n <= 0) return;
        into.append(buffer, static_cast<size_t>(n));
    }
}

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, so done marks where the next one starts. A full
    // descriptor is polled for up to 100 ms and tried again, with no overall deadline; any other
    // error drops the rest silently.
    while (fd >= 0 && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

}  // namespace

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FaultBoard::FaultBoard(const std::vector<std::string>& extraArgs) {
    dir = makeTempDir("zorva-fault");
    std::vector<std::string> argv{ZORVA_DEMOBOARD_BINARY, "--dir", dir, "--mode", "fossil", "--users", "60"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    if (runAndWait(argv) != 0) throw std::runtime_error("zorva-demoboard failed");
}

// Returns whether the directory really refuses new files. Root is not held back by mode bits,
// hence the immutable flag, and since a file system may not support that flag, the answer comes
// from trying to create a file. relative must name a directory, because the probe is placed
// beneath it.
bool FaultBoard::makeReadOnly(const std::string& relative) const {
    const std::string target = path(relative);
    ::chmod(target.c_str(), 0555);
    if (::geteuid() == 0) runAndWait({"/usr/bin/chattr", "+i", target});
    const std::string probe = target + "/probe";
    int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

FaultBoard::~FaultBoard() {
    std::error_code ignored;
    // The immutable flag goes first: while it is set, even root can neither change the rights nor
    // delete.
    if (::geteuid() == 0) runAndWait({"/usr/bin/chattr", "-R", "-i", dir});
    // Read-only directories left by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(dir, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Runs before increment descends into the entry, so a directory can be listed by the time
        // the iterator enters it.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir, ignored);
}

std::string FaultBoard::path(const std::string& relative) const { return dir + "/" + relative; }

namespace {

// Decodes the record file's first record, lets change edit it and writes it
// back; the bytes the record type does not hold stay as they were.
template <class Record, class Decode, class Encode>
void editRecord(const std::string& file, size_t size, Decode decode, Encode encode,
                const std::function<void(Record&)>& change) {
    std::string bytes = fileBytes(file);
    // A short or missing file is padded with zero bytes so that decode has a full record to read.
    // Anything behind the first record is cut off and is not written back.
    bytes.resize(size);
    auto* rec = reinterpret_cast<uint8_t*>(bytes.data());
    Record record;
    decode(rec, record);
    change(record);
    encode(record, rec);
    putFileBytes(file, bytes);
}

}  // namespace

void FaultBoard::editConfig(const std::function<void(DoorConfig&)>& change) const {
    editRecord<DoorConfig>(path("CONFIG.1"), configRecordSize, decodeConfig, encodeConfig, change);
}

void FaultBoard::editDropFile(const std::function<void(DropFile&)>& change) const {
    editRecord<DropFile>(path("DATA/TOLDOOR.1"), dropRecordSize, decodeDropFile, encodeDropFile, change);
}

// fileSize is taken before the padding, so a test sees the true length even when the record is
// incomplete. When the file does not exist, both results are left untouched.
bool FaultBoard::nodeStatus(NodeStatusFields& node, size_t& fileSize) const {
    const std::string file = path("DATA/NODE.1");
    if (!fs::exists(file)) return false;
    std::string bytes = fileBytes(file);
    fileSize = bytes.size();
    bytes.resize(nodeRecordSize);
    decodeNodeStatus(reinterpret_cast<const uint8_t*>(bytes.data()), node);
    return true;
}

// All descriptors are opened before the fork so that the child inherits them; afterwards each side
// closes the ends it does not use. The ignored SIGPIPE is inherited too, and stays ignored across
// exec in the door.
DoorProcess::DoorProcess(const FaultBoard& board, const DoorOptions& options) {
    // A door that has already gone must not take the test down with it.
    ::signal(SIGPIPE, SIG_IGN);
    char errorsName[] = "/tmp/zorva-door-stderr-XXXXXX";
    // Standard error goes to a file, not a pipe: it cannot fill up and block the door, and errors
    // can read it at any time.
    int errorsFd = ::mkstemp(errorsName);
    errorsPath_ = errorsName;

    int childIn = -1, childOut = -1;
    if (options.caller == CallerKind::socket) {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        // One descriptor serves both directions here. Later code compares the two members so as
        // not to close or set up the same descriptor twice.
        callerRead_ = callerWrite_ = pair[0];
        childIn = childOut = pair[1];
    } else {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        callerWrite_ = in[1];
        childIn = in[0];
        callerRead_ = out[0];
        childOut = out[1];
        // Must happen before the fork, so that the door finds the pipe full from its first
        // instruction.
        if (options.callerStopsReading) fillPipe(childOut);
    }
    callerReads_ = !options.callerStopsReading;
    if (options.sysopTerminal) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (::openpty(&ptyMaster_, &ptySlave_, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
        setNonBlocking(ptyMaster_);
    }
    // Taken before the door can change anything; expectTerminalRestored compares against it. The
    // parent keeps the slave open so that the settings can still be asked for after the door has
    // ended.
    if (ptySlave_ >= 0) ::tcgetattr(ptySlave_, &terminalBefore);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::setsid();
        // A terminal can only become the controlling one of a session leader that has none, so
        // this depends on the setsid before it.
        if (ptySlave_ >= 0) ::ioctl(ptySlave_, TIOCSCTTY, 0);
        ::dup2(childIn, 0);
        ::dup2(childOut, 1);
        ::dup2(errorsFd, 2);
        // Also closes the child's copies of the caller's ends. If the door kept the write end of
        // its own input pipe, it would never see end of file after closeCaller.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ptySlave_) ::close(fd);
        }
        if (ptySlave_ >= 0) ::close(ptySlave_);   // reopened as /dev/tty by the door
        // Paths from damaged records land inside the board, never elsewhere.
        if (::chdir(board.dir.c_str()) != 0) ::_exit(126);
        ::setenv("TOLVAR", board.dir.c_str(), 1);
        ::setenv("TOLVAR_COM1", "stdio", 1);
        ::setenv("TOLVAR_CONSOLE", options.sysopTerminal ? "tty" : "none", 1);
        ::setenv("TERM", "xterm", 1);
        if (options.fileSizeLimit != 0) {
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Comes after the fixed settings and overwrites them, so a test can replace any of those
        // variables.
        for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
        if (options.openFileLimit > 0) {
            // The hard limit is lowered along with the soft one, so a door without root rights
            // cannot raise it again.
            const rlimit limit{static_cast<rlim_t>(options.openFileLimit), static_cast<rlim_t>(options.openFileLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(ZORVA_DOOR_BINARY)};
        for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (options.unprivileged) {
            // Opened while root may still reach it, wherever the build lies.
            const int binary = ::open(ZORVA_DOOR_BINARY, O_RDONLY | O_CLOEXEC);
            // 126 marks a failed preparation and 127 a failed start, so the two can be told apart
            // in the exit code.
            if (binary < 0 || !dropRootRights()) ::_exit(126);
            ::fexecve(binary, argv.data(), environ);
            ::_exit(127);
        }
        ::execv(ZORVA_DOOR_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(errorsFd);
    ::close(childIn);
    // With the parent's copies closed, callerRead_ reports end of file once the door and its heirs
    // have closed their end.
    if (childOut != childIn) ::close(childOut);
    // The non-blocking flag belongs to the caller's ends only; the door's own standard input and
    // output stay blocking.
    setNonBlocking(callerRead_);
    if (callerWrite_ != callerRead_) setNonBlocking(callerWrite_);
}

DoorProcess::~DoorProcess() {
    // A status already set means the process was collected, and its number may since belong to
    // another process, so it must not be signalled again.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (flooder_ > 0) {
        ::kill(flooder_, SIGKILL);
        ::waitpid(flooder_, nullptr, 0);
    }
    closeCaller();
    if (ptyMaster_ >= 0) ::close(ptyMaster_);
    if (ptySlave_ >= 0) ::close(ptySlave_);
    ::unlink(errorsPath_.c_str());
}

void DoorProcess::pump(int ms) {
    // poll skips negative descriptors and drainInto returns at once for them, so a closed caller,
    // a caller that stops reading and an absent terminal need no cases of their own.
    const int callerFd = callerReads_ ? callerRead_ : -1;
    pollfd fds[2] = {{callerFd, POLLIN, 0}, {ptyMaster_, POLLIN, 0}};
    ::poll(fds, 2, ms);
    drainInto(callerFd, caller);
    drainInto(ptyMaster_, sysop);
}

// The condition is tested before the deadline, so output already gathered succeeds even with ms at
// 0, and the last pump still counts.
bool DoorProcess::pumpUntil(const std::function<bool()>& done, int ms) {
    const long long end = nowMs() + ms;
    while (!done()) {
        if (nowMs() > end) return false;
        pump(20);
    }
    return true;
}

// Searches everything held in caller, so text that arrived before this call matches as well.
bool DoorProcess::waitForCaller(const std::string& needle, int ms) {
    return pumpUntil([&] { return caller.find(needle) != std::string::npos; }, ms);
}

bool DoorProcess::waitForCallerBytes(size_t count, int ms) {
    return pumpUntil([&] { return caller.size() >= count; }, ms);
}

bool DoorProcess::waitForSysop(const std::string& needle, int ms) {
    return pumpUntil([&] { return sysop.find(needle) != std::string::npos; }, ms);
}

void DoorProcess::sendCaller(const std::string& bytes) { writeAll(callerWrite_, bytes); }
void DoorProcess::sendSysop(const std::string& bytes) { writeAll(ptyMaster_, bytes); }

// Resetting both members makes a second call harmless, which the destructor relies on after a test
// has hung up by itself.
void DoorProcess::closeCaller() {
    if (callerWrite_ >= 0 && callerWrite_ != callerRead_) ::close(callerWrite_);
    if (callerRead_ >= 0) ::close(callerRead_);
    callerRead_ = callerWrite_ = -1;
}

void DoorProcess::signal(int sig) { ::kill(pid_, sig); }

void DoorProcess::floodCaller(const std::string& unit) {
    // A pipe as large as the kernel allows, and a writer that never sleeps,
    // so every page the door frees is filled again at once: a backlog the
    // door never catches up with (a sleeping writer is woken a page at a
    // time, too late to keep up).
    if (callerWrite_ != callerRead_) ::fcntl(callerWrite_, F_SETPIPE_SZ, 1 << 20);
    // unit must not be empty, or the block would never grow to its size.
    std::string block;
    while (block.size() < 65536) block += unit;
    // The flooder holds its own copy of the write end, so closeCaller alone does not give the door
    // an end of file while it runs. It exits by itself once the door's end is gone, because write
    // then fails with EPIPE.
    flooder_ = ::fork();
    if (flooder_ == 0) {
        for (;;) {
            if (::write(callerWrite_, block.data(), block.size()) < 0 && errno != EAGAIN) ::_exit(0);
        }
    }
}

bool DoorProcess::waitUntilAsleep(int ms) {
    int asleep = 0;
    return pumpUntil(
        [&] {
            // Three sleeping samples in a row are required, so a brief wait between two pieces of
            // work does not count. The states S, R, S, S, S count 1, 0, 1, 2, 3 and succeed at the
            // fifth.
            asleep = processState(pid_) == 'S' ? asleep + 1 : 0;
            return asleep >= 3;
        },
        ms);
}

// rchar counts what the process got from all its read calls, files included, so compare two values
// instead of taking one as caller input. Gives 0 when the counter cannot be read.
unsigned long long DoorProcess::bytesRead() const {
    const std::string io = readWhole("/proc/" + std::to_string(pid_) + "/io");
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

bool DoorProcess::waitForOpenFile(const std::string& name, int ms) {
    const std::string fdDir = "/proc/" + std::to_string(pid_) + "/fd";
    return pumpUntil(
        [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(fdDir, ignored)) {
                const std::string target = fs::read_symlink(entry.path(), ignored).string();
                // Compares only the end of the path, so name may be a bare file name or include
                // directories. A descriptor closed during the scan gives an empty target and is
                // passed over.
                if (target.size() >= name.size() && target.compare(target.size() - name.size(), name.size(), name) == 0)
                    return true;
            }
            return false;
        },
        ms);
}

// Returns the exit code, 128 plus the signal number for a killed door (SIGKILL gives 137), or -1
// when time ran out and the door was killed here. Pumping meanwhile keeps a door with much output
// from blocking on a full pipe. Once the door is collected, later calls return the kept status.
int DoorProcess::wait(int ms) {
    const long long end = nowMs() + ms;
    while (status_ < 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            killed_ = WIFSIGNALED(status);
            break;
        }
        if (nowMs() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // Lies outside the exit codes 0 to 255 and is not negative, so neither the loop nor
            // the destructor touches the process again.
            status_ = 999;
            return -1;
        }
        pump(10);
    }
    // The door's last output may still lie in the pipe after it has exited.
    if (callerReads_) drainInto(callerRead_, caller);
    drainInto(ptyMaster_, sysop);
    return status_;
}

int DoorProcess::answerUntilEnd(const std::vector<std::string>& prompts, const std::string& key, int ms) {
    const long long end = nowMs() + ms;
    size_t answered = 0;
    while (status_ < 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            killed_ = WIFSIGNALED(status);
            break;
        }
        // Leaves the timeout to wait, which looks once more for a normal end before it kills the
        // door.
        if (nowMs() > end) return wait(0);
        pump(10);
        for (const std::string& prompt : prompts) {
            size_t at = caller.find(prompt, answered);
            if (at != std::string::npos) {
                // Moves behind the answered prompt so that it gets one key only: "More?" found at
                // 0 sets this to 5, and the next search starts there. The position is shared by
                // all prompts.
                answered = at + prompt.size();
                sendCaller(key);
            }
        }
    }
    if (callerReads_) drainInto(callerRead_, caller);
    drainInto(ptyMaster_, sysop);
    return status_;
}

std::string DoorProcess::errors() const { return fileBytes(errorsPath_); }

termios DoorProcess::terminalNow() const {
    termios now{};
    if (ptySlave_ >= 0) ::tcgetattr(ptySlave_, &now);
    return now;
}

void expectNodeFree(const FaultBoard& board) {
    NodeStatusFields node;
    size_t size = 0;
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(board.nodeStatus(node, size)) << "NODE.1 not written";
    EXPECT_EQ(size, nodeRecordSize);
    EXPECT_EQ(node.nodeStatus, 0);
    EXPECT_EQ(node.nodeUserName, "DEMO CALLER");
}

void expectTerminalRestored(const DoorProcess& door) {
    const termios now = door.terminalNow();
    // Only these local flags are compared, so a difference in any other local flag does not fail
    // the test; input and output flags must match in full.
    const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
    EXPECT_EQ(now.c_lflag & lflags, door.terminalBefore.c_lflag & lflags);
    EXPECT_EQ(now.c_iflag, door.terminalBefore.c_iflag);
    EXPECT_EQ(now.c_oflag, door.terminalBefore.c_oflag);
}
