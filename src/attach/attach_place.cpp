// The attach folder: resolved from the environment the door and its tools
// share, and checked before a node listens or a viewer connects.
#include "attach/attach_place.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/accounts.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/fnv_hash.h"
#include "util/node.h"

namespace {

constexpr mode_t privateMode = 0700;
constexpr mode_t groupMode = 0750;

std::string realBoardPath(const std::string& home) {
    std::string path = hostPath(home);
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path;
}

// What to do about a default folder that cannot be used: it is named after
// the user, so a stranger who made it first under /tmp keeps it.
const char defaultFolderHelp[] =
    " (the default attach folder; set TOLVAR_ATTACH to a private folder of your own, e.g. "
    "TOLVAR_ATTACH=$HOME/.zorvatop, for the nodes and the sysop's tools alike)";

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

// Checks one folder the node is about to use: its own, a real folder, and
// open to nobody else (its group may enter with a group set).
bool folderIsPrivate(const std::string& dir, const struct stat& st, const AttachPlace& place, std::string& error) {
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a folder";
        return false;
    }
    if (st.st_uid != place.uid) {
        error = dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return false;
    }
    if ((st.st_mode & (place.grouped ? 0027 : 0077)) != 0) {
        error = dir + " is open to others (mode " + modeText(st.st_mode) + ")";
        return false;
    }
    if (place.grouped && st.st_gid != place.gid && chown(dir.c_str(), static_cast<uid_t>(-1), place.gid) != 0) {
        error = dir + ": cannot give it to group " + std::to_string(place.gid);
        return false;
    }
    if (place.grouped && (st.st_mode & 0777) != groupMode) chmod(dir.c_str(), groupMode);
    return true;
}

// A folder is made once and stays: a node that finds it (the usual case)
// only looks at it.
bool makeFolder(const std::string& dir, const AttachPlace& place, std::string& error) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        const bool made = errno == ENOENT && mkdir(dir.c_str(), place.grouped ? groupMode : privateMode) == 0;
        if ((!made && errno != EEXIST) || lstat(dir.c_str(), &st) != 0) {
            error = dir + ": " + std::strerror(errno);
            return false;
        }
    }
    return folderIsPrivate(dir, st, place, error);
}

}  // namespace

std::string boardKey(const std::string& boardPath) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv1a64(boardPath)));
    return text;
}

AttachPlace attachPlace() {
    AttachPlace place;
    place.uid = static_cast<unsigned>(geteuid());
    place.board = environmentValue("TOLVAR");
    const std::string setting = environmentValue("TOLVAR_ATTACH");
    if (setting == "off") {
        place.off = true;
        return place;
    }
    const std::string group = environmentValue("TOLVAR_ATTACH_GROUP");
    if (!group.empty()) {
        place.grouped = lookUpGroup(group, place.gid);
        if (!place.grouped) place.error = "TOLVAR_ATTACH_GROUP: no group " + group;
    }
    if (!setting.empty()) {
        // The BBS and the sysop's shell rarely share a working folder.
        if (setting[0] != '/') place.error = "TOLVAR_ATTACH must be an absolute path (got " + setting + ")";
        place.dir = setting;
        while (place.dir.size() > 1 && place.dir.back() == '/') place.dir.pop_back();
        return place;
    }
    if (place.board.empty()) {
        place.error = "TOLVAR is not set";
        return place;
    }
    const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
    place.base = !runtime.empty() && runtime[0] == '/' ? runtime + "/zorvatop"
                                                        : "/tmp/zorvatop-" + std::to_string(place.uid);
    place.dir = place.base + "/" + boardKey(realBoardPath(place.board));
    return place;
}

std::string nodeSocketPath(const AttachPlace& place, int node) {
    return place.dir + "/" + nodeFileName("node", node, ".sock");
}

int socketNodeNumber(const std::string& name) {
    constexpr std::string_view head = "node", tail = ".sock";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.size() > 3 || digits[0] == '0') return 0;
    int node = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return 0;
        node = node * 10 + (ch - '0');
    }
    return node;
}

bool prepareAttachFolder(const AttachPlace& place, std::string& error) {
    if (!place.error.empty()) {
        error = place.error;
        return false;
    }
    const bool usable = (place.base.empty() || makeFolder(place.base, place, error)) && makeFolder(place.dir, place, error);
    if (!usable && !place.base.empty()) error += defaultFolderHelp;
    return usable;
}

namespace {

enum class FolderTrust { trusted, missing, untrusted };

// A folder a viewer may trust: a real folder, closed to others' writes, and
// made by this user, by root, or (with a group) under that group, which
// nobody outside it can give a folder. Anyone could have made one under /tmp.
FolderTrust trustedFolder(const std::string& path, const AttachPlace& place, std::string& error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        error = "no node of this board is running (no folder " + path + ")";
        return FolderTrust::missing;
    }
    const bool owner = st.st_uid == place.uid || st.st_uid == 0 || (place.grouped && st.st_gid == place.gid);
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 0022) != 0 || !owner) {
        error = path + " is not a private folder of this user (owner uid " + std::to_string(st.st_uid) + ", mode " +
                modeText(st.st_mode) + "); not trusting its sockets";
        return FolderTrust::untrusted;
    }
    return FolderTrust::trusted;
}

}  // namespace

bool checkAttachFolder(const AttachPlace& place, std::string& error, bool* missing) {
    if (place.off) {
        error = "attach is turned off (TOLVAR_ATTACH=off)";
        return false;
    }
    if (!place.error.empty()) {
        error = place.error;
        return false;
    }
    FolderTrust trust = place.base.empty() ? FolderTrust::trusted : trustedFolder(place.base, place, error);
    if (trust == FolderTrust::trusted) trust = trustedFolder(place.dir, place, error);
    if (trust == FolderTrust::untrusted && !place.base.empty()) error += defaultFolderHelp;
    if (missing != nullptr) *missing = trust == FolderTrust::missing;
    return trust == FolderTrust::trusted;
}

bool lookUpGroup(const std::string& text, unsigned& gid) {
    char* end = nullptr;
    errno = 0;
    unsigned long number = std::strtoul(text.c_str(), &end, 10);
    if (!text.empty() && *end == 0 && errno == 0 && number <= UINT_MAX) {
        gid = static_cast<unsigned>(number);
        return true;
    }
    return findAccountEntry("/etc/group", [&](const std::string& name, unsigned long id) {
        if (name != text || id > UINT_MAX) return false;
        gid = static_cast<unsigned>(id);
        return true;
    });
}
