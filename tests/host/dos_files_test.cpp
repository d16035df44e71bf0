/*
 * Runs the DOS-style file layer against a real temporary folder. Tests plant files with plain host
 * calls, reach them through DOS spellings, and compare the returned DOS error numbers and the
 * bytes left on disk. Name lookup through hostPath comes first, then record files, text files,
 * append files and whole-file replacement, which share the same case-blind lookup and error
 * numbers. The last groups check that writes refuse names that are not plain files, and that a
 * failed write leaves the earlier contents whole.
 */
#include "host/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/size_limit.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own and puts back the state that outlives a test: the
// drive variable in the environment and the process-wide open mode.
class DosFilesTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
        // afterwards and has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "zorva-dos-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ::unsetenv("TOLVAR_DRIVE_C");
        // The mode belongs to no file object, so without this reset the 66 set by
        // OpenModeIsRecorded would carry over into later tests.
        setFileOpenMode(2);
    }
    void TearDown() override {
        ::unsetenv("TOLVAR_DRIVE_C");
        // Removing entries needs write and search rights on the folder, so the owner's rights are
        // added back before the cleanup.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    void write(const std::string& relative, const std::string& bytes) {
        fs::create_directories(fs::path(root + "/" + relative).parent_path());
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before the next call looks at it. An existing file is truncated.
        std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, which the planted-name test relies on when there is
    // no OUTSIDE file.
    std::string read(const std::string& relative) {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The root part keeps its forward slashes and the rest uses backslashes, so the lookup is
    // given both separators in one path.
    std::string dos(const std::string& relative) {
        std::string path = root + "\\" + relative;
        return path;
    }
};

// Several causes share one number: EACCES and EISDIR both give 5, ENOSPC and EIO both give 101.
// The tests below expect these same numbers from the file calls.
TEST_F(DosFilesTest, ErrnoTableGivesDosNumbers) {
    EXPECT_EQ(dosErrorFromErrno(ENOENT), 2);
    EXPECT_EQ(dosErrorFromErrno(ENOTDIR), 3);
    EXPECT_EQ(dosErrorFromErrno(EMFILE), 4);
    EXPECT_EQ(dosErrorFromErrno(EACCES), 5);
    EXPECT_EQ(dosErrorFromErrno(EISDIR), 5);
    EXPECT_EQ(dosErrorFromErrno(ENOSPC), 101);
    EXPECT_EQ(dosErrorFromErrno(EIO), 101);
    EXPECT_EQ(dosErrorFromErrno(EBADF), 103);
}

TEST_F(DosFilesTest, PathsMatchWithoutRegardToCaseExactWins) {
    write("Data/users.dat", "lower");
    // Starting at -1 makes the later check for 0 prove that hostPath sets the error on success
    // too.
    int error = -1;
    EXPECT_EQ(hostPath(dos("DATA\\USERS.DAT"), &error), root + "/Data/users.dat");
    EXPECT_EQ(error, 0);
    // The second spelling is added after the first lookup: the same request that fell back to
    // users.dat must now take the exact name. This needs a case-sensitive file system.
    write("Data/USERS.DAT", "upper");
    EXPECT_EQ(hostPath(dos("DATA\\USERS.DAT"), &error), root + "/Data/USERS.DAT");
    EXPECT_EQ(hostPath(dos("data\\users.dat"), &error), root + "/Data/users.dat");
    // Neither spelling exact: the first match in name order.
    EXPECT_EQ(hostPath(dos("DATA\\Users.Dat"), &error), root + "/Data/USERS.DAT");
}

// A missing last part is no error, since a file about to be created has such a name. A missing
// folder gives 3, and so does a plain file standing where a folder is needed.
TEST_F(DosFilesTest, MissingPartsKeepTheirSpelling) {
    int error = -1;
    EXPECT_EQ(hostPath(dos("NEW.TXT"), &error), root + "/NEW.TXT");
    EXPECT_EQ(error, 0);
    hostPath(dos("NODIR\\NEW.TXT"), &error);
    EXPECT_EQ(error, 3);
    write("PLAIN", "x");
    hostPath(dos("PLAIN\\NEW.TXT"), &error);
    EXPECT_EQ(error, 3);
}

// Folders are looked up once per run; what happens to them and to the
// files in them afterwards is still seen.
TEST_F(DosFilesTest, FoldersFoundOnceStillFollowTheDisk) {
    write("Data/USERS.DAT", "u");
    RecordFile file;
    // This first open finds DATA as Data. The steps below use the same DOS spelling again while
    // the disk changes beneath it.
    ASSERT_EQ(recordOpen(file, dos("DATA\\USERS.DAT"), 1), 0);
    recordClose(file);
    // A file that comes later, and one whose name differs in case.
    write("Data/late.dat", "l");
    EXPECT_TRUE(fileExists(dos("DATA\\LATE.DAT")));
    ASSERT_EQ(recordOpen(file, dos("DATA\\LATE.DAT"), 1), 0);
    recordClose(file);
    // The folder renamed in case: found again.
    fs::rename(root + "/Data", root + "/data");
    ASSERT_EQ(recordOpen(file, dos("DATA\\USERS.DAT"), 1), 0);
    recordClose(file);
    EXPECT_TRUE(fileExists(dos("DATA\\LATE.DAT")));
    // The result carries the folder's present spelling, data, and not the one found at the first
    // open.
    EXPECT_EQ(hostPath(dos("DATA\\USERS.DAT")), root + "/data/USERS.DAT");
    // The folder gone: DOS's "path not found", as before it was ever found.
    fs::remove_all(root + "/data");
    EXPECT_EQ(recordOpen(file, dos("DATA\\USERS.DAT"), 1), 3);
    EXPECT_FALSE(fileExists(dos("DATA\\USERS.DAT")));
    int error = 0;
    hostPath(dos("DATA\\USERS.DAT"), &error);
    EXPECT_EQ(error, 3);
}

TEST_F(DosFilesTest, DoubledSeparatorsAndDotComponents) {
    write("Data/users.dat", "x");
    int error = -1;
    // The doubled backslash shrinks to one separator, but the dot component stays in the result.
    EXPECT_EQ(hostPath(root + "\\\\DATA\\.\\USERS.DAT", &error), root + "/Data/./users.dat");
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fileExists(root + "\\DATA\\..\\DATA\\USERS.DAT"));
    EXPECT_TRUE(fileExists(root + "/data/users.dat"));
}

TEST_F(DosFilesTest, DriveLettersMapThroughTheEnvironment) {
    write("drive/BBS/CONFIG.1", "c");
    int error = -1;
    hostPath("C:\\BBS\\CONFIG.1", &error);
    // Without the variable the drive leads nowhere, which counts as a missing path.
    EXPECT_EQ(error, 3);
    EXPECT_FALSE(fileExists("C:\\BBS\\CONFIG.1"));
    ::setenv("TOLVAR_DRIVE_C", (root + "/drive/").c_str(), 1);
    // The variable's value ends in a slash, yet the result has a single one before BBS. The small
    // c: uses the same variable as C:.
    EXPECT_EQ(hostPath("c:\\bbs\\config.1", &error), root + "/drive/BBS/CONFIG.1");
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fileExists("C:\\BBS\\CONFIG.1"));
    RecordFile file;
    EXPECT_EQ(recordOpen(file, "D:\\X", 1), 3);
}

// Links are followed before the kind is judged: LINK reaches a plain file and counts, DANGLING
// reaches nothing and does not.
TEST_F(DosFilesTest, ExistsMeansARegularFile) {
    write("FILE.TXT", "x");
    fs::create_directories(root + "/SUBDIR");
    fs::create_symlink(root + "/GONE", root + "/DANGLING");
    fs::create_symlink(root + "/FILE.TXT", root + "/LINK");
    EXPECT_TRUE(fileExists(dos("FILE.TXT")));
    EXPECT_TRUE(fileExists(dos("file.txt")));
    EXPECT_TRUE(fileExists(dos("LINK")));
    EXPECT_FALSE(fileExists(dos("SUBDIR")));
    EXPECT_FALSE(fileExists(dos("DANGLING")));
    EXPECT_FALSE(fileExists(dos("NOPE")));
    EXPECT_FALSE(fileExists(dos("NOPE\\FILE.TXT")));
}

TEST_F(DosFilesTest, RecordFilesReadWholeRecords) {
    write("REC.DAT", std::string("abcdefghij", 10));
    RecordFile file;
    // The record size is fixed at open, so recordRead takes no length and the buffer must hold at
    // least that many bytes. With size 4, ten bytes give two whole records and then error 100.
    ASSERT_EQ(recordOpen(file, dos("REC.DAT"), 4), 0);
    uint8_t record[4];
    EXPECT_EQ(recordRead(file, record), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), "abcd");
    EXPECT_EQ(recordRead(file, record), 0);
    EXPECT_EQ(recordRead(file, record), 100);   // only "ij" left
    EXPECT_EQ(recordClose(file), 0);
    // A closed file answers 103 to a second close and to a read, so neither passes unnoticed.
    EXPECT_EQ(recordClose(file), 103);
    EXPECT_EQ(recordRead(file, record), 103);
}

// Ten records of three bytes plus "zz" make 32 bytes. With room for four records per call they can
// come as 4, 4 and 2. The count of 0 ends the loop, and the fragment gives no error, unlike
// recordRead, which returns 100.
TEST_F(DosFilesTest, ReadManyDropsTheTrailingFragment) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) bytes += std::string(3, static_cast<char>('a' + i));
    write("MANY.DAT", bytes + "zz");
    RecordFile file;
    ASSERT_EQ(recordOpen(file, dos("MANY.DAT"), 3), 0);
    uint8_t buffer[4 * 3];
    size_t count = 0;
    size_t total = 0;
    std::string seen;
    for (;;) {
        ASSERT_EQ(recordReadMany(file, buffer, 4, count), 0);
        if (count == 0) break;
        total += count;
        seen.append(reinterpret_cast<char*>(buffer), count * 3);
    }
    EXPECT_EQ(total, 10u);
    EXPECT_EQ(seen, bytes);
    recordClose(file);
}

TEST_F(DosFilesTest, OpenFailuresGiveDosNumbers) {
    RecordFile file;
    // 2 means that the last name is missing, 3 that a folder on the way is.
    EXPECT_EQ(recordOpen(file, dos("MISSING.DAT"), 1), 2);
    EXPECT_EQ(recordOpen(file, dos("NODIR\\MISSING.DAT"), 1), 3);
    fs::create_directories(root + "/ADIR");
    EXPECT_EQ(recordOpen(file, dos("ADIR"), 1), 5);
    // Root passes over permission bits, so a refusal can be expected only from another user.
    if (::geteuid() != 0) {
        write("LOCKED.DAT", "x");
        ::chmod((root + "/LOCKED.DAT").c_str(), 0);
        EXPECT_EQ(recordOpen(file, dos("LOCKED.DAT"), 1), 5);
    }
}

TEST_F(DosFilesTest, ReadOnlyFilesOpenForReading) {
    write("RO.DAT", "abcd");
    ::chmod((root + "/RO.DAT").c_str(), 0444);
    RecordFile file;
    // The purpose of the open decides: a file of mode 0444 opens for reading, while readWrite on
    // the same file gives 5.
    ASSERT_EQ(recordOpen(file, dos("RO.DAT"), 4, OpenFor::read), 0);
    uint8_t record[4];
    EXPECT_EQ(recordRead(file, record), 0);
    recordClose(file);
    if (::geteuid() != 0) {
        EXPECT_EQ(recordOpen(file, dos("RO.DAT"), 4, OpenFor::readWrite), 5);
    }
}

TEST_F(DosFilesTest, CreateUsesTheNameAsWrittenAndTruncates) {
    RecordFile file;
    ASSERT_EQ(recordCreate(file, dos("NODE.1"), 2), 0);
    const uint8_t rec[2] = {'h', 'i'};
    // Each write puts out one record of the size given at creation, here two bytes, so two writes
    // make "hihi".
    EXPECT_EQ(recordWrite(file, rec), 0);
    EXPECT_EQ(recordWrite(file, rec), 0);
    recordClose(file);
    EXPECT_EQ(read("NODE.1"), "hihi");
    // An existing lower-case file is found and rewritten, not doubled.
    write("node.2", "old contents");
    // Creation goes through the same case-blind lookup: NODE.2 lands on node.2, and the truncation
    // leaves just the two new bytes of its former twelve.
    ASSERT_EQ(recordCreate(file, dos("NODE.2"), 2), 0);
    EXPECT_EQ(recordWrite(file, rec), 0);
    recordClose(file);
    EXPECT_EQ(read("node.2"), "hi");
    EXPECT_FALSE(fs::exists(root + "/NODE.2"));
}

TEST_F(DosFilesTest, OpenModeIsRecorded) {
    setFileOpenMode(66);
    EXPECT_EQ(fileOpenMode(), 66);
}

TEST_F(DosFilesTest, TextLinesEndAtCrLfOrLfAndCtrlZEndsTheFile) {
    // A lone CR ends a line as well: "three" and "four" come back separately.
    write("T.TXT", "one\r\ntwo\nthree\rfour\r\n" + std::string(300, 'x') + "\r\nlast\x1Ahidden\r\n");
    TextFile file;
    ASSERT_EQ(textOpenRead(file, dos("t.txt")), 0);
    std::string line;
    const char* expected[] = {"one", "two", "three", "four"};
    for (const char* e : expected) {
        ASSERT_FALSE(textEof(file));
        EXPECT_EQ(textReadLine(file, line), 0);
        EXPECT_EQ(line, e);
    }
    // The limit cuts the line, and the rest of it is dropped: of 300 characters 255 are returned,
    // and the next read gives "last", not the other 45.
    EXPECT_EQ(textReadLine(file, line, 255), 0);
    EXPECT_EQ(line, std::string(255, 'x'));
    EXPECT_EQ(textReadLine(file, line), 0);
    EXPECT_EQ(line, "last");
    EXPECT_TRUE(textEof(file));
    // Reading at the end still returns 0, with an empty line, so a loop has to ask textEof to know
    // when to stop.
    EXPECT_EQ(textReadLine(file, line), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(textClose(file), 0);
}

TEST_F(DosFilesTest, TextCharactersAsTheyStand) {
    // The literal is split because the hex escape would otherwise take in the c that follows.
    write("C.TXT", "a\r\nb\x1A" "c");
    TextFile file;
    ASSERT_EQ(textOpenRead(file, dos("C.TXT")), 0);
    std::string seen;
    uint8_t c = 0;
    // Peeking does not consume: the same 'a' is the first character the loop below reads. CR and
    // LF come through unchanged, and Ctrl-Z ends the reading without being returned.
    ASSERT_TRUE(textPeekChar(file, c));
    EXPECT_EQ(c, 'a');
    while (textReadChar(file, c)) seen += static_cast<char>(c);
    EXPECT_EQ(seen, "a\r\nb");
    EXPECT_FALSE(textPeekChar(file, c));
    textClose(file);
}

TEST_F(DosFilesTest, TextWritingIsBufferedAndAppends) {
    TextFile file;
    ASSERT_EQ(textCreate(file, dos("LOG1.TXT")), 0);
    std::string big(10000, 'y');
    EXPECT_EQ(textWriteLine(file, "first"), 0);
    // textWrite adds no line end, so "second" later follows straight after the last y.
    EXPECT_EQ(textWrite(file, big), 0);
    EXPECT_EQ(textClose(file), 0);
    ASSERT_EQ(textOpenAppend(file, dos("log1.txt")), 0);
    EXPECT_EQ(textWriteLine(file, "second"), 0);
    EXPECT_EQ(textClose(file), 0);
    EXPECT_EQ(read("LOG1.TXT"), "first\r\n" + big + "second\r\n");
    // Opening for append does not create a missing file. The failed open leaves the file closed,
    // hence 103 from the write and the close after it.
    EXPECT_EQ(textOpenAppend(file, dos("NONE.TXT")), 2);
    EXPECT_EQ(textWrite(file, "x"), 103);
    EXPECT_EQ(textClose(file), 103);
}

TEST_F(DosFilesTest, FullDiskIsAWriteError) {
    write("FULL.TXT", "");
    TextFile file;
    ASSERT_EQ(textOpenAppend(file, dos("FULL.TXT")), 0);
    RecordFile rec;
    ASSERT_EQ(recordOpen(rec, dos("FULL.TXT"), 1, OpenFor::readWrite), 0);
    // The limit is set after both opens have succeeded, so the errors below come from writing.
    SizeLimit limit(0);
    EXPECT_EQ(textWrite(file, "x"), 0);   // buffered
    // Buffered text meets the full disk when it is flushed, so a caller that ignores the result of
    // textClose loses the error. The record write further down reports it at once.
    EXPECT_EQ(textClose(file), 101);
    const uint8_t byte = 1;
    EXPECT_EQ(recordWrite(rec, &byte), 101);
    recordClose(rec);
}

// --- What the door writes for others ----------------------------------------

// Names planted where the door writes: each must be refused as access
// denied, without waiting and without touching anything behind the name.
struct PlantedName {
    const char* name;
    // Puts the obstacle at the path at. The root is passed for the kinds that need a link target
    // beside it.
    void (*plant)(const std::string& root, const std::string& at);
};

void plantLink(const std::string& root, const std::string& at) {
    // The target holds known bytes, so a write that went through the link would show as a change.
    std::ofstream(root + "/OUTSIDE", std::ios::binary) << "outside";
    fs::create_symlink(root + "/OUTSIDE", at);
}
// The target is deliberately never made: an open that creates through the link would bring NEWFILE
// into being.
void plantDanglingLink(const std::string& root, const std::string& at) {
    fs::create_symlink(root + "/NEWFILE", at);
}
// Opening a FIFO for writing normally blocks until a reader appears, so a careless open would hang
// the test here.
void plantFifo(const std::string&, const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }
void plantDirectory(const std::string&, const std::string& at) { fs::create_directories(at); }

const PlantedName plantedNames[] = {
    {"link to a file", plantLink},
    {"dangling link", plantDanglingLink},
    {"FIFO", plantFifo},
    {"directory", plantDirectory},
};

TEST_F(DosFilesTest, PlantedNamesAreAccessDeniedForEveryWrite) {
    const uint8_t record[3] = {'n', 'e', 'w'};
    for (const PlantedName& planted : plantedNames) {
        SCOPED_TRACE(planted.name);
        // The folder is emptied for each kind, so the leftovers of one obstacle cannot affect the
        // checks for the next.
        fs::remove_all(root);
        fs::create_directories(root);
        planted.plant(root, root + "/TOLCAP.1");
        AppendFile append;
        EXPECT_EQ(appendOpen(append, dos("TOLCAP.1")), 5);
        // A refused open leaves no descriptor behind, so there is nothing to close.
        EXPECT_EQ(append.fd, -1);
        // The lower-case spelling must find the planted name too. Otherwise a new tolcap.1 would
        // be created beside it.
        EXPECT_EQ(replaceFile(dos("tolcap.1"), record, sizeof record), 5);
        TextFile text;
        EXPECT_EQ(textCreate(text, dos("TOLCAP.1")), 5);
        RecordFile rec;
        EXPECT_EQ(recordCreate(rec, dos("TOLCAP.1"), 3), 5);
        // Nothing behind the name was written or created.
        EXPECT_EQ(read("OUTSIDE"), fs::exists(root + "/OUTSIDE") ? "outside" : "");
        EXPECT_FALSE(fs::exists(root + "/NEWFILE"));
        // The text goes beyond the number: when something other than a plain file stands at the
        // name, it says so after "access denied".
        EXPECT_NE(fileFailureText(dos("TOLCAP.1"), 5).find("TOLCAP.1: access denied, not a plain file"),
                  std::string::npos);
        // Only the name itself is left in the folder: no temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()),
                  fs::exists(root + "/OUTSIDE") ? 2 : 1);
    }
}

TEST_F(DosFilesTest, ReadingAFifoIsRefusedAtOnce) {
    // With no writer on the FIFO, an ordinary blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo((root + "/USERS.DAT").c_str(), 0666), 0);
    RecordFile rec;
    EXPECT_EQ(recordOpen(rec, dos("USERS.DAT"), 1), 5);
    TextFile text;
    EXPECT_EQ(textOpenRead(text, dos("USERS.DAT")), 5);
    // A link the sysop made to a file elsewhere is still read through.
    write("REAL.DAT", "r");
    // Reading follows links, while the write calls above refuse them.
    fs::create_symlink(root + "/REAL.DAT", root + "/LINKED.DAT");
    ASSERT_EQ(recordOpen(rec, dos("LINKED.DAT"), 1), 0);
    recordClose(rec);
}

TEST_F(DosFilesTest, AppendCreatesOnceAndNeverTruncates) {
    AppendFile first, second;
    ASSERT_EQ(appendOpen(first, dos("LOG1.TXT")), 0);
    ASSERT_EQ(appendOpen(second, dos("log1.txt")), 0);   // the same file, not a new one
    EXPECT_EQ(appendWhole(first, "one\r\n"), 0);
    EXPECT_EQ(appendWhole(second, "two\r\n"), 0);
    // Each append lands at the file's current end, whatever the other handle wrote. After "one"
    // the first handle has written 5 bytes, but "three" must start at 10, behind "two".
    EXPECT_EQ(appendWhole(first, "three\r\n"), 0);
    EXPECT_EQ(appendClose(first), 0);
    EXPECT_EQ(appendClose(second), 0);
    ASSERT_EQ(appendOpen(first, dos("LOG1.TXT")), 0);
    appendClose(first);
    EXPECT_EQ(read("LOG1.TXT"), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(appendWhole(first, "x"), 103);
    // A missing file is created by appendOpen, a missing folder is not.
    EXPECT_EQ(appendOpen(first, dos("NODIR\\LOG1.TXT")), 3);
}

TEST_F(DosFilesTest, ShortAppendIsCutBackToTheLastWholeRecord) {
    AppendFile file;
    ASSERT_EQ(appendOpen(file, dos("TOLCAP.1")), 0);
    const std::string row = std::string(80, 'r') + "\r\n";
    {
        // A row is 82 bytes, so the limit is 256. Three rows take 246, and the fourth could leave
        // a fragment of 10 bytes, which has to be cut off again.
        SizeLimit limit(3 * row.size() + 10);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(appendWhole(file, row), 0);
        EXPECT_EQ(appendWhole(file, row), 101);   // 10 bytes would fit
        // The second try must fail in the same way and leave no fragment either.
        EXPECT_EQ(appendWhole(file, row), 101);
    }
    appendClose(file);
    EXPECT_EQ(read("TOLCAP.1"), row + row + row);
}

TEST_F(DosFilesTest, ReplaceSwapsTheWholeFileOrLeavesTheOld) {
    write("NODE.1", "old record");
    ::chmod((root + "/NODE.1").c_str(), 0640);
    const std::string fresh = "new";
    ASSERT_EQ(replaceFile(dos("node.1"), reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()), 0);
    EXPECT_EQ(read("NODE.1"), "new");
    struct stat st;
    ASSERT_EQ(::stat((root + "/NODE.1").c_str(), &st), 0);
    // The replacement takes over the old file's permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::string longer(4000, 'x');
    {
        // The limit of 100 bytes stops the 4000-byte replacement partway. The old record must
        // survive, and the count of one entry shows that no temporary file remains.
        SizeLimit limit(100);
        EXPECT_EQ(replaceFile(dos("NODE.1"), reinterpret_cast<const uint8_t*>(longer.data()), longer.size()), 101);
    }
    EXPECT_EQ(read("NODE.1"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    // A new file is created with the name as written.
    ASSERT_EQ(replaceFile(dos("NODE.2"), reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()), 0);
    EXPECT_EQ(read("NODE.2"), "new");
    EXPECT_EQ(replaceFile(dos("NODIR\\NODE.1"), nullptr, 0), 3);
    if (::geteuid() != 0) {
        ::chmod((root + "/NODE.2").c_str(), 0444);
        // Renaming over a file needs rights to its folder, not to the file, so this refusal shows
        // that the old file's own write permission is respected too.
        EXPECT_EQ(replaceFile(dos("NODE.2"), reinterpret_cast<const uint8_t*>(longer.data()), 1), 5);
        EXPECT_EQ(read("NODE.2"), "new");
    }
}

TEST_F(DosFilesTest, FailureTextNamesTheHostFileAndTheCause) {
    write("Data/users.dat", "x");
    // The message gives the host path as the lookup resolves it, not the DOS spelling passed in. A
    // missing last part, as with GONE.DAT below, keeps the caller's spelling.
    EXPECT_EQ(fileFailureText(dos("DATA\\USERS.DAT"), 100),
              root + "/Data/users.dat: read past the end of the file (DOS error 100)");
    EXPECT_EQ(fileFailureText(dos("DATA\\GONE.DAT"), 2), root + "/Data/GONE.DAT: file not found (DOS error 2)");
    EXPECT_EQ(fileFailureText(dos("DATA\\USERS.DAT"), 5), root + "/Data/users.dat: access denied (DOS error 5)");
}

}  // namespace
