#include "host/dos_files.h"
#include "host/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint8_t ctrlZ = 26;
// DOS's own default: read/write, compatibility sharing.
uint8_t openModeByte = 2;

struct ErrnoMapping {
    int err;
    int dos;
};

// The one place host errors become DOS error numbers.
constexpr ErrnoMapping errnoTable[] = {
    {ENOENT, dosFileNotFound},    {ENXIO, dosFileNotFound},     {ENODEV, dosFileNotFound},
    {ENOTDIR, dosPathNotFound},   {ENAMETOOLONG, dosPathNotFound}, {ELOOP, dosPathNotFound},
    {EMFILE, dosTooManyOpenFiles}, {ENFILE, dosTooManyOpenFiles},
    {EACCES, dosAccessDenied},    {EPERM, dosAccessDenied},     {EROFS, dosAccessDenied},
    {EISDIR, dosAccessDenied},    {ETXTBSY, dosAccessDenied},   {EBUSY, dosAccessDenied},
    {EEXIST, dosAccessDenied},
    {ENOSPC, dosDiskWriteError},  {EIO, dosDiskWriteError},     {EDQUOT, dosDiskWriteError},
    {EFBIG, dosDiskWriteError},   {EPIPE, dosDiskWriteError},
    {EBADF, dosFileNotOpen},
};

char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (n != a.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    }
    return true;
}

// The entries of a folder that match name without regard to case; the
// exact spelling wins, otherwise the first match in name order, so the
// choice does not depend on the order the folder lists its entries in.
// 1 when found, 0 when nothing matches, -1 when the folder cannot be listed.
int scanFolder(const std::string& dir, const std::string& name, std::string& found) {
    DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
    if (handle == nullptr) return -1;
    std::vector<std::string> matches;
    while (dirent* entry = ::readdir(handle)) {
        if (sameIgnoringCase(name, entry->d_name)) matches.emplace_back(entry->d_name);
    }
    ::closedir(handle);
    if (matches.empty()) return 0;
    found = std::find(matches.begin(), matches.end(), name) != matches.end()
                ? name
                : *std::min_element(matches.begin(), matches.end());
    return 1;
}

std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string joined(const std::string& path, const std::string& name) {
    if (path.empty()) return name;
    if (path.back() == '/') return path + name;
    return path + "/" + name;
}

bool isDot(const std::string& part) {
    return part == "." || part == "..";
}

// A DOS path taken apart: the host directory it starts from (a mapped
// drive, "/" or the current directory) and its components.
struct DosPathParts {
    std::string base;
    std::vector<std::string> parts;
    std::string rest;            // the path after the drive, as written
    int error = dosOk;
};

DosPathParts splitDosPath(const std::string& dosPath) {
    DosPathParts split;
    std::string rest = dosPath;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        std::string variable = "TOLVAR_DRIVE_";
        variable += foldCase(rest[0]);
        const char* mapped = std::getenv(variable.c_str());
        rest = rest.substr(2);
        if (mapped == nullptr || *mapped == '\0') {
            split.error = dosPathNotFound;
        } else {
            split.base = mapped;
            while (split.base.size() > 1 && split.base.back() == '/') split.base.pop_back();
        }
    } else if (!rest.empty() && rest[0] == '/') {
        split.base = "/";
    }
    split.parts = splitComponents(rest);
    split.rest = rest;
    return split;
}

// Folders found on the way to files, looked up once per run: the folder
// asked for (its parent as found, its name as written) -> the folder as it
// is on the host. Files are never kept here: each open looks for its file,
// so one that came or went since is seen as it is.
std::unordered_map<std::string, std::string> foundFolders;

// The folder name in parent, matched without regard to case (the exact
// spelling wins); false when there is no such folder. One stat when the
// spelling is exact, a listing of the parent otherwise.
bool lookUpFolder(const std::string& parent, const std::string& name, std::string& found) {
    struct stat st;
    const std::string exact = joined(parent, name);
    if (::stat(exact.c_str(), &st) == 0) {
        found = exact;
        return S_ISDIR(st.st_mode);
    }
    std::string spelling;
    if (isDot(name) || scanFolder(parent, name, spelling) <= 0 || spelling == name) return false;
    found = joined(parent, spelling);
    return ::stat(found.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host folder that holds the path's last component. A folder that is
// missing is DOS's "path not found" (error 3); it and the rest keep their
// spelling.
std::string folderOf(const DosPathParts& split, int& error) {
    error = split.error;
    std::string path = split.base;
    const size_t folders = split.parts.empty() ? 0 : split.parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
        const std::string asked = joined(path, split.parts[i]);
        if (error != dosOk) {
            path = asked;
            continue;
        }
        auto known = foundFolders.find(asked);
        if (known != foundFolders.end()) {
            path = known->second;
            continue;
        }
        std::string found;
        if (!lookUpFolder(path, split.parts[i], found)) {
            error = dosPathNotFound;
            path = asked;
            continue;
        }
        foundFolders.emplace(asked, found);
        path = found;
    }
    return path;
}

// Where the file of a DOS path is: its folder (found once per run) and its
// last component as written.
struct FileSpot {
    std::string folder;
    std::string name;
    int error = dosOk;
    bool whole() const { return name.empty() || isDot(name); }
    std::string exact() const { return name.empty() ? (folder.empty() ? "." : folder) : joined(folder, name); }
};

FileSpot locate(const std::string& dosPath) {
    const DosPathParts split = splitDosPath(dosPath);
    FileSpot spot;
    if (split.error != dosOk) {
        // An unmapped drive: the path as written after it, for messages.
        spot.folder = split.rest;
        spot.error = split.error;
        return spot;
    }
    spot.folder = folderOf(split, spot.error);
    if (!split.parts.empty()) spot.name = split.parts.back();
    return spot;
}

// After the name as written was not found: the same name in another case
// in that folder. A folder that cannot be listed any more was moved or
// removed since it was found; the folders are then looked up anew, once.
bool otherSpelling(const std::string& dosPath, FileSpot& spot, std::string& path) {
    if (spot.whole()) return false;
    for (bool again = false;; again = true) {
        std::string spelling;
        const int listed = scanFolder(spot.folder, spot.name, spelling);
        if (listed > 0 && spelling != spot.name) {
            path = joined(spot.folder, spelling);
            return true;
        }
        if (listed >= 0 || again) return false;
        forgetFolders();
        spot = locate(dosPath);
        if (spot.error != dosOk) return false;
        struct stat st;
        if (::lstat(spot.exact().c_str(), &st) == 0) {
            path = spot.exact();
            return true;
        }
    }
}

int lastError() {
    return dosErrorFromErrno(errno);
}

bool writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY;
}

// Something other than a regular file stands at path: a link, a FIFO, a
// device, a socket or a directory.
bool specialEntry(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Opens a host path as a regular file or not at all. O_NONBLOCK keeps a
// FIFO planted under a file's name from holding the door in open(); a
// regular file takes no notice of the flag, so it stays. A file the door
// writes is never reached through a link (O_NOFOLLOW on the last
// component), so a planted name cannot send the door's records elsewhere.
// Anything but a regular file is access denied. openErrno says why open
// itself failed (0 when it did not).
int openRegular(const std::string& path, int flags, int& fd, int* openErrno = nullptr) {
    fd = -1;
    if (openErrno) *openErrno = 0;
    if (writes(flags)) flags |= O_NOFOLLOW;
    int opened = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (opened < 0) {
        const int err = errno;
        if (openErrno) *openErrno = err;
        return writes(flags) && specialEntry(path) ? dosAccessDenied : dosErrorFromErrno(err);
    }
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        return dosAccessDenied;
    }
    fd = opened;
    return dosOk;
}

// Opens through the DOS path mapping. An existing file is opened by the
// name as written first, the open itself telling whether it is there; only
// when it is not is the folder searched for another case of the name. A
// create looks first, so that it never makes a second file beside one
// whose name differs only in case.
int openHost(const std::string& dosPath, int flags, int& fd) {
    fd = -1;
    if (flags & O_CREAT) {
        int error = 0;
        std::string path = hostPath(dosPath, &error);
        if (error != 0) return error;
        return openRegular(path, flags, fd);
    }
    FileSpot spot = locate(dosPath);
    if (spot.error != dosOk) return spot.error;
    int err = 0;
    const int result = openRegular(spot.exact(), flags, fd, &err);
    std::string other;
    if (err != ENOENT || !otherSpelling(dosPath, spot, other)) return spot.error != dosOk ? spot.error : result;
    return openRegular(other, flags, fd);
}

// Reads until size bytes came or the file ended; got says how many came.
int readFully(int fd, uint8_t* buffer, size_t size, size_t& got) {
    got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return dosOk;
}

int writeFully(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) return dosDiskWriteError;
        done += static_cast<size_t>(n);
    }
    return dosOk;
}

int closeFd(int& fd) {
    if (fd < 0) return dosFileNotOpen;
    int result = ::close(fd) == 0 ? dosOk : lastError();
    fd = -1;
    return result;
}

}  // namespace

int dosErrorFromErrno(int err) {
    for (const auto& entry : errnoTable) {
        if (entry.err == err) return entry.dos;
    }
    return dosAccessDenied;
}

std::string hostPath(const std::string& dosPath, int* error) {
    FileSpot spot = locate(dosPath);
    if (error) *error = spot.error;
    if (spot.error != dosOk) return spot.exact();
    struct stat st;
    std::string other;
    if (spot.whole() || ::lstat(spot.exact().c_str(), &st) == 0 || !otherSpelling(dosPath, spot, other)) {
        if (error) *error = spot.error;
        return spot.exact();
    }
    return other;
}

bool fileExists(const std::string& dosPath) {
    FileSpot spot = locate(dosPath);
    if (spot.error != dosOk) return false;
    struct stat st;
    if (::stat(spot.exact().c_str(), &st) == 0) return S_ISREG(st.st_mode);
    std::string other;
    return errno == ENOENT && otherSpelling(dosPath, spot, other) && ::stat(other.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

void forgetFolders() {
    foundFolders.clear();
}

void setFileOpenMode(uint8_t mode) {
    openModeByte = mode;
}

uint8_t fileOpenMode() {
    return openModeByte;
}

// --- Record files ------------------------------------------------------------

int recordOpen(RecordFile& file, const std::string& dosPath, size_t recordSize, OpenFor how) {
    file.recordSize = recordSize;
    return openHost(dosPath, how == OpenFor::read ? O_RDONLY : O_RDWR, file.fd);
}

int recordCreate(RecordFile& file, const std::string& dosPath, size_t recordSize) {
    file.recordSize = recordSize;
    return openHost(dosPath, O_RDWR | O_CREAT | O_TRUNC, file.fd);
}

int recordRead(RecordFile& file, uint8_t* record) {
    if (file.fd < 0) return dosFileNotOpen;
    size_t got = 0;
    int error = readFully(file.fd, record, file.recordSize, got);
    if (error != dosOk) return error;
    return got == file.recordSize ? dosOk : dosReadPastEnd;
}

int recordReadMany(RecordFile& file, uint8_t* buffer, size_t maxRecords, size_t& count) {
    count = 0;
    if (file.fd < 0) return dosFileNotOpen;
    if (file.recordSize == 0 || maxRecords == 0) return dosOk;
    size_t got = 0;
    int error = readFully(file.fd, buffer, maxRecords * file.recordSize, got);
    // readFully only stops short at the end of the file, so a partial record
    // left over is the file's trailing fragment and is dropped.
    count = got / file.recordSize;
    return error;
}

int recordWrite(RecordFile& file, const uint8_t* record) {
    if (file.fd < 0) return dosFileNotOpen;
    return writeFully(file.fd, record, file.recordSize);
}

int recordClose(RecordFile& file) {
    return closeFd(file.fd);
}

// --- Text files --------------------------------------------------------------

namespace {

int openText(TextFile& file, const std::string& dosPath, int flags, bool writing) {
    file.writing = writing;
    file.atEnd = false;
    file.bufferPos = 0;
    file.bufferLen = 0;
    return openHost(dosPath, flags, file.fd);
}

// Makes the next character available; false at the physical end or a Ctrl-Z.
bool fillBuffer(TextFile& file) {
    if (file.atEnd || file.fd < 0 || file.writing) return false;
    if (file.bufferPos < file.bufferLen) return true;
    for (;;) {
        ssize_t n = ::read(file.fd, file.buffer, sizeof file.buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file.atEnd = true;
            return false;
        }
        file.bufferPos = 0;
        file.bufferLen = static_cast<uint32_t>(n);
        return true;
    }
}

bool nextChar(TextFile& file, uint8_t& c, bool take) {
    if (!fillBuffer(file)) return false;
    c = file.buffer[file.bufferPos];
    if (c == ctrlZ) {
        file.atEnd = true;
        return false;
    }
    if (take) ++file.bufferPos;
    return true;
}

int flushText(TextFile& file) {
    if (!file.writing || file.bufferLen == 0) return dosOk;
    int error = writeFully(file.fd, file.buffer, file.bufferLen);
    file.bufferLen = 0;
    return error;
}

}  // namespace

int textOpenRead(TextFile& file, const std::string& dosPath) {
    return openText(file, dosPath, O_RDONLY, false);
}

int textOpenAppend(TextFile& file, const std::string& dosPath) {
    return openText(file, dosPath, O_WRONLY | O_APPEND, true);
}

int textCreate(TextFile& file, const std::string& dosPath) {
    return openText(file, dosPath, O_WRONLY | O_CREAT | O_TRUNC, true);
}

bool textEof(TextFile& file) {
    uint8_t c = 0;
    return !nextChar(file, c, false);
}

int textReadLine(TextFile& file, std::string& line, size_t maxLength) {
    line.clear();
    if (file.fd < 0) return dosFileNotOpen;
    uint8_t c = 0;
    while (nextChar(file, c, true)) {
        if (c == '\n') break;
        if (c == '\r') {
            uint8_t next = 0;
            if (nextChar(file, next, false) && next == '\n') ++file.bufferPos;
            break;
        }
        if (line.size() < maxLength) line += static_cast<char>(c);
    }
    return dosOk;
}

bool textReadChar(TextFile& file, uint8_t& c) {
    return nextChar(file, c, true);
}

bool textPeekChar(TextFile& file, uint8_t& c) {
    return nextChar(file, c, false);
}

int textWrite(TextFile& file, const std::string& text) {
    if (file.fd < 0 || !file.writing) return dosFileNotOpen;
    size_t done = 0;
    while (done < text.size()) {
        if (file.bufferLen == sizeof file.buffer) {
            int error = flushText(file);
            if (error != dosOk) return error;
        }
        size_t room = sizeof file.buffer - file.bufferLen;
        size_t n = std::min(room, text.size() - done);
        std::memcpy(file.buffer + file.bufferLen, text.data() + done, n);
        file.bufferLen += static_cast<uint32_t>(n);
        done += n;
    }
    return dosOk;
}

int textWriteLine(TextFile& file, const std::string& text) {
    int error = textWrite(file, text);
    return error != dosOk ? error : textWrite(file, "\r\n");
}

int textClose(TextFile& file) {
    if (file.fd < 0) return dosFileNotOpen;
    int flushed = flushText(file);
    int closed = closeFd(file.fd);
    file.bufferPos = 0;
    file.bufferLen = 0;
    file.atEnd = false;
    return flushed != dosOk ? flushed : closed;
}

// --- What a failure was ------------------------------------------------------

namespace {

struct ErrorText {
    int dos;
    const char* text;
};

constexpr ErrorText errorTexts[] = {
    {dosFileNotFound, "file not found"},
    {dosPathNotFound, "path not found"},
    {dosTooManyOpenFiles, "too many open files"},
    {dosAccessDenied, "access denied"},
    {dosInvalidData, "invalid data"},
    {dosSharingViolation, "sharing violation"},
    {dosReadPastEnd, "read past the end of the file"},
    {dosDiskWriteError, "disk write error"},
    {dosFileNotOpen, "file not open"},
};

}  // namespace

HostEntry hostEntryKind(const std::string& path, bool followLink, int* error) {
    struct stat entry {};
    const int rc = followLink ? ::stat(path.c_str(), &entry) : ::lstat(path.c_str(), &entry);
    if (error) *error = rc == 0 ? dosOk : dosErrorFromErrno(errno);
    if (rc != 0) return HostEntry::missing;
    if (S_ISLNK(entry.st_mode)) return HostEntry::link;
    if (S_ISDIR(entry.st_mode)) return HostEntry::folder;
    return S_ISREG(entry.st_mode) ? HostEntry::regular : HostEntry::other;
}

const char* dosErrorText(int error) {
    for (const auto& entry : errorTexts) {
        if (entry.dos == error) return entry.text;
    }
    return "file error";
}

std::string fileFailureText(const std::string& dosPath, int error) {
    const std::string path = hostPath(dosPath);
    std::string cause = dosErrorText(error);
    if (error == dosAccessDenied && specialEntry(path)) cause += ", not a plain file";
    return path + ": " + cause + " (DOS error " + std::to_string(error) + ")";
}

// --- Appending whole records -------------------------------------------------

int appendOpen(AppendFile& file, const std::string& dosPath) {
    // One open creates or appends: no test before it that another node
    // could slip in behind, and never a truncation.
    return openHost(dosPath, O_WRONLY | O_APPEND | O_CREAT, file.fd);
}

int appendWhole(AppendFile& file, const std::string& bytes) {
    if (file.fd < 0) return dosFileNotOpen;
    ssize_t n = 0;
    do {
        n = ::write(file.fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return lastError();
    if (static_cast<size_t>(n) == bytes.size()) return dosOk;
    // A short write (full disk, file-size limit): the part that went out is
    // cut off again, so readers never meet half a record. After an append
    // the offset stands just past what this write added; when another node
    // has appended since, its record is not cut with ours.
    const off_t end = ::lseek(file.fd, 0, SEEK_CUR);
    struct stat st;
    if (end >= n && ::fstat(file.fd, &st) == 0 && st.st_size == end) {
        int ignored = ::ftruncate(file.fd, end - n);
        (void)ignored;
    }
    return dosDiskWriteError;
}

int appendClose(AppendFile& file) {
    return closeFd(file.fd);
}

// --- Replacing a file whole --------------------------------------------------

int replaceFile(const std::string& dosPath, const uint8_t* data, size_t size) {
    int error = 0;
    const std::string path = hostPath(dosPath, &error);
    if (error != dosOk) return error;
    // Only a regular file the door may write is replaced, as an open for
    // writing would have allowed.
    struct stat old;
    if (::lstat(path.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) return dosAccessDenied;
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return lastError();
    }
    const std::string bytes = size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
    return replaceFileWhole(path, bytes, ReplacedFile::data);
}
