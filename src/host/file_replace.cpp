#include "host/file_replace.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_files.h"
#include "host/process.h"

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// While the temporary exists, a signal that would end the process waits, so
// no temporary is left behind; a file-size limit then fails the write
// (EFBIG) instead of killing the process, and its signal is taken back.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigemptyset(&held_);
        addEndingSignals(held_);
        sigprocmask(SIG_BLOCK, &held_, &old_);
    }
    ~EndingSignalsHeld() {
        sigset_t sizeLimit;
        sigemptyset(&sizeLimit);
        sigaddset(&sizeLimit, SIGXFSZ);
        const timespec now{0, 0};
        while (sigtimedwait(&sizeLimit, nullptr, &now) == SIGXFSZ) {
        }
        sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t held_;
    sigset_t old_;
};

// How the new file's permission bits come about, per kind of file.
struct ModeRule {
    mode_t created;     // for a new name (or a link at it), less the umask
    mode_t neverKept;   // bits of a plain old file that are not carried on
};

// An export is a plain file of whoever made it: no set-id, sticky or
// world-write bit survives from what stood at its name. A board's own data
// file keeps what the sysop gave it (a group or world write the BBS's other
// users rely on) and starts as the door's other files do.
constexpr ModeRule exportRule = {0644, S_ISUID | S_ISGID | S_ISVTX | S_IWOTH};
constexpr ModeRule dataRule = {0666, S_ISUID | S_ISGID | S_ISVTX};

const ModeRule& ruleFor(ReplacedFile kind) { return kind == ReplacedFile::exported ? exportRule : dataRule; }

// The new file's permission bits: those of the plain file at the path (its
// own, never a link's target's) less the rule's neverKept; for a new name, a
// link or anything else the rule's created less the umask. The file is ours
// whoever owned the old.
mode_t modeFor(const std::string& path, const ModeRule& rule) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777 & ~rule.neverKept;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return rule.created & ~mask;
}

int writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? dosDiskWriteError : dosErrorFromErrno(errno);
        done += static_cast<size_t>(n);
    }
    return dosOk;
}

// Everything from the written bytes to the rename; the temporary is open as
// fd and named temp.
int fillAndRename(int fd, const std::string& temp, const std::string& path, const std::string& bytes,
                  const ModeRule& rule) {
    int error = writeAll(fd, bytes);
    if (error == dosOk && ::fchmod(fd, modeFor(path, rule)) != 0) error = dosErrorFromErrno(errno);
    // The bytes are on the disk before the name points at them, so after a
    // crash the name holds the old file or the new one, each whole. The
    // folder is not flushed: a rename lost in a crash leaves the old file.
    if (error == dosOk && ::fdatasync(fd) != 0) error = dosErrorFromErrno(errno);
    if (::close(fd) != 0 && error == dosOk) error = dosErrorFromErrno(errno);
    if (error == dosOk && ::rename(temp.c_str(), path.c_str()) != 0) error = dosErrorFromErrno(errno);
    return error;
}

}  // namespace

int replaceFileWhole(const std::string& path, const std::string& bytes, ReplacedFile kind) {
    if (path.empty()) return dosFileNotFound;
    if (path.back() == '/') return dosAccessDenied;   // names a folder
    const std::string folder = folderOf(path);
    std::string temp = folder + "/." + nameOf(path) + ".XXXXXX";
    EndingSignalsHeld held;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // The file itself need not exist: a missing name is a missing folder.
        return errno == ENOENT ? dosPathNotFound : dosErrorFromErrno(errno);
    }
    const int error = fillAndRename(fd, temp, path, bytes, ruleFor(kind));
    if (error != dosOk) {
        ::unlink(temp.c_str());
        return error;
    }
    return dosOk;
}
