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

bool entryExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory entry that matches name without regard to case; the exact
// spelling wins, otherwise the first match in name order, so the choice
// does not depend on the order the directory lists its entries in.
bool findComponent(const std::string& dir, const std::string& name, std::string& found) {
    std::string prefix = dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/");
    if (entryExists(prefix + name)) {
        found = name;
        return true;
    }
    DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
    if (handle == nullptr) return false;
    std::vector<std::string> matches;
    while (dirent* entry = ::readdir(handle)) {
        if (sameIgnoringCase(name, entry->d_name)) matches.emplace_back(entry->d_name);
    }
    ::closedir(handle);
    if (matches.empty()) return false;
    found = *std::min_element(matches.begin(), matches.end());
    return true;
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
// FIFO planted under a file's name from holding the door in open(); a file
// the door writes is never reached through a link (O_NOFOLLOW on the last
// component), so a planted name cannot send the door's records elsewhere.
// Anything but a regular file is access denied.
int openRegular(const std::string& path, int flags, int& fd) {
    fd = -1;
    if (writes(flags)) flags |= O_NOFOLLOW;
    int opened = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (opened < 0) {
        const int err = errno;
        return writes(flags) && specialEntry(path) ? dosAccessDenied : dosErrorFromErrno(err);
    }
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        return dosAccessDenied;
    }
    const int status = ::fcntl(opened, F_GETFL);
    if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(opened);
        return dosErrorFromErrno(err);
    }
    fd = opened;
    return dosOk;
}

// Opens through the DOS path mapping.
int openHost(const std::string& dosPath, int flags, int& fd) {
    fd = -1;
    int error = 0;
    std::string path = hostPath(dosPath, &error);
    if (error != 0) return error;
    return openRegular(path, flags, fd);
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
    if (error) *error = dosOk;
    std::string rest = dosPath;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string base;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        std::string variable = "TOLVAR_DRIVE_";
        variable += foldCase(rest[0]);
        const char* mapped = std::getenv(variable.c_str());
        if (mapped == nullptr || *mapped == '\0') {
            if (error) *error = dosPathNotFound;
            return rest.substr(2);
        }
        base = mapped;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        rest = rest.substr(2);
    } else if (!rest.empty() && rest[0] == '/') {
        base = "/";
    }
    std::vector<std::string> parts = splitComponents(rest);
    std::string path = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        std::string found = part;
        if (part != "." && part != ".." && !findComponent(path, part, found)) {
            // A missing directory on the way: DOS's "path not found". A
            // missing last component keeps its spelling for a create.
            if (!last && error) *error = dosPathNotFound;
        }
        if (path.empty()) {
            path = found;
        } else if (path.back() == '/') {
            path += found;
        } else {
            path += "/" + found;
        }
        if (!last && error && *error == dosOk && !isDirectory(path)) *error = dosPathNotFound;
    }
    if (path.empty()) path = base.empty() ? "." : base;
    return path;
}

bool fileExists(const std::string& dosPath) {
    int error = 0;
    std::string path = hostPath(dosPath, &error);
    if (error != 0) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
