/*
 * Runs a function as an ordinary user by forking when the process is root, because dropping the
 * ids cannot be undone. The child's exit status carries the result back, and the parent keeps its
 * rights.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Lies just above fn's range of 0 to 253, so it cannot be mistaken for a result.
constexpr int couldNotDrop = 254;

bool allIds(unsigned real, unsigned effective, unsigned saved) {
    return real == unprivilegedId && effective == unprivilegedId && saved == unprivilegedId;
}

}  // namespace

bool dropRootRights() {
    if (::geteuid() != 0) return true;
    const gid_t gid = unprivilegedId;
    const uid_t uid = unprivilegedId;
    // Groups first: once the uid is gone, so is the right to change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        return false;
    }
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) return false;
    // Reads the ids back and finally tries to become root again; the drop counts only if that
    // attempt fails.
    return allIds(ruid, euid, suid) && allIds(rgid, egid, sgid) && ::getgroups(0, nullptr) == 0 &&
           ::setuid(0) != 0;
}

bool canDropRootRights() {
    if (::geteuid() != 0) return true;
    return runUnprivileged([] { return 0; }) == 0;
}

bool giveTreeToUnprivileged(const std::string& dir) {
    if (::geteuid() != 0) return true;
    std::error_code error;
    // The iterator yields only what is inside dir, so dir itself is handed over first.
    bool given = ::lchown(dir.c_str(), unprivilegedId, unprivilegedId) == 0;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // lchown comes before given in the condition, so one failure does not stop later entries
        // from being tried.
        given = ::lchown(it->path().c_str(), unprivilegedId, unprivilegedId) == 0 && given;
    }
    return given && !error;
}

int runUnprivileged(const std::function<int()>& fn) {
    if (::geteuid() != 0) return fn();
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // _exit leaves without running the exit handlers and stream flushes inherited from the
        // parent.
        if (!dropRootRights()) ::_exit(couldNotDrop);
        ::_exit(fn());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
