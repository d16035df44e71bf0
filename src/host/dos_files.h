// DOS file semantics on the host: DOS paths (drive letters, backslashes,
// names in any case) mapped to host paths, DOS error numbers, fixed-size
// record files and CR LF text files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// DOS error numbers, the door's exit codes for file failures.
enum DosError : int {
    dosOk = 0,
    dosFileNotFound = 2,
    dosPathNotFound = 3,
    dosTooManyOpenFiles = 4,
    dosAccessDenied = 5,
    dosInvalidData = 13,        // a file that is not what it should be (the upload history)
    dosSharingViolation = 32,   // another process holds the file
    dosReadPastEnd = 100,
    dosDiskWriteError = 101,
    dosFileNotOpen = 103,
};

// The DOS error number for a host errno value (one table for the whole door).
int dosErrorFromErrno(int err);
// What a DOS error number means, as the sysop reads it ("access denied").
const char* dosErrorText(int error);
// The line that names a failed file: "<host path>: <cause> (DOS error <n>)".
std::string fileFailureText(const std::string& dosPath, int error);

// Resolves a DOS path to a host path: "\" becomes "/", a drive "X:" becomes
// the directory in TOLVAR_DRIVE_X, every component is matched without regard
// to case (an exact match wins). A component that does not exist keeps its
// spelling, so a file about to be created gets the name as written.
// error: 0, or 3 when a drive is unmapped or a directory is missing.
// Folders are looked up once per run (the first path through them); the
// file itself is looked for each time.
std::string hostPath(const std::string& dosPath, int* error = nullptr);
// Forgets the folders found so far (a fresh door in the same process).
void forgetFolders();

// What a host path names, for a file another library opens (the upload
// history's SQLite): error says why it cannot be looked at (2 or 3 when it
// is missing). A link is seen as itself unless followLink.
enum class HostEntry { missing, regular, link, folder, other };
HostEntry hostEntryKind(const std::string& path, bool followLink, int* error = nullptr);

// True when the path names a regular file (directories and dangling links
// are not found).
bool fileExists(const std::string& dosPath);

// The process-wide open mode for later record-file opens (DOS mode byte).
// Recorded only: sharing has no effect on Linux.
void setFileOpenMode(uint8_t mode);
uint8_t fileOpenMode();

// Every open takes regular files only: a FIFO, a device or a directory under
// a file's name is access denied (5), and opening never waits on one. A file
// opened for writing is never reached through a link in its last component.

// --- Record files: fixed-size records, read or written whole. ---------------
struct RecordFile {
    int fd = -1;
    size_t recordSize = 0;
};

enum class OpenFor { read, readWrite };

// Opens an existing file. Result 0 or a DOS error number.
int recordOpen(RecordFile& file, const std::string& dosPath, size_t recordSize,
               OpenFor how = OpenFor::read);
// Creates the file, or truncates it when it exists.
int recordCreate(RecordFile& file, const std::string& dosPath, size_t recordSize);
// Reads the next record whole. 100 when fewer than recordSize bytes are left.
int recordRead(RecordFile& file, uint8_t* record);
// Reads up to maxRecords whole records in one large read; count says how many
// came. A trailing partial record is not counted. 0 at the end of the file.
int recordReadMany(RecordFile& file, uint8_t* buffer, size_t maxRecords, size_t& count);
int recordWrite(RecordFile& file, const uint8_t* record);
int recordClose(RecordFile& file);

// --- Text files: lines ended by CR LF (a bare LF also ends a line); Ctrl-Z
// ends the file. Buffered in both directions. ---------------------------------
struct TextFile {
    int fd = -1;
    bool writing = false;
    bool atEnd = false;          // physical end or Ctrl-Z reached
    uint32_t bufferPos = 0;
    uint32_t bufferLen = 0;
    uint8_t buffer[4096];
};

int textOpenRead(TextFile& file, const std::string& dosPath);
int textOpenAppend(TextFile& file, const std::string& dosPath);
int textCreate(TextFile& file, const std::string& dosPath);
// True when no character is left to read.
bool textEof(TextFile& file);
// Reads one line without its line end. At most maxLength characters are kept;
// the rest of a longer line is passed over. Result 0 or a DOS error number.
int textReadLine(TextFile& file, std::string& line, size_t maxLength = 255);
// Reads one character as it stands (CR and LF included); false at the end.
bool textReadChar(TextFile& file, uint8_t& c);
// Looks at the next character without taking it; false at the end.
bool textPeekChar(TextFile& file, uint8_t& c);
int textWrite(TextFile& file, const std::string& text);
int textWriteLine(TextFile& file, const std::string& text);   // text + CR LF
int textClose(TextFile& file);

// --- Files other nodes and the BBS read while the door writes them. ---------
// A record (a capture row, a log line) is appended in one write on an
// O_APPEND descriptor, so the rows of several doors never mix; a short write
// is cut back, so a full disk leaves whole records only.
struct AppendFile {
    int fd = -1;
};

// Opens for appending, creating the file when it is missing, in one step.
int appendOpen(AppendFile& file, const std::string& dosPath);
// Appends bytes whole or not at all (101 when the disk took only part).
int appendWhole(AppendFile& file, const std::string& bytes);
int appendClose(AppendFile& file);

// Replaces the file's contents at once through the DOS path mapping
// (replaceFileWhole: a temporary file in the same folder, synced, renamed
// over the old one). A reader sees the old contents or the new, never a part;
// on any failure the old file stays as it was. A link or special file under
// the name, or a file the door may not write, is access denied.
int replaceFile(const std::string& dosPath, const uint8_t* data, size_t size);
