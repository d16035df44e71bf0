// Whole-file replacement: a reader sees the old file or the new one, a
// failure leaves the old one and no temporary.
#include "host/file_replace.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dos_files.h"
#include "support/unprivileged.h"

namespace {

class FolderFixture : public ::testing::Test {
protected:
    std::string root;
    std::string folder;   // root/out, where the file lives

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "replace-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root + "/out";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        // Reachable for the unprivileged child below.
        ::chmod(root.c_str(), 0755);
    }
    void TearDown() override {
        ::chmod(folder.c_str(), 0755);
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void write(const std::string& path, const std::string& bytes, mode_t mode = 0644) const {
        std::ofstream(path, std::ios::binary) << bytes;
        ::chmod(path.c_str(), mode);
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        DIR* dir = ::opendir(folder.c_str());
        while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") found.push_back(name);
        }
        if (dir) ::closedir(dir);
        std::sort(found.begin(), found.end());
        return found;
    }
};

using FileReplace = FolderFixture;

TEST_F(FileReplace, NewTextReplacesTheOldAndKeepsItsPermissions) {
    const std::string path = folder + "/TOPUP.ANS";
    write(path, "old bulletin", 0640);
    ASSERT_EQ(replaceFileWhole(path, std::string(100000, 'n')), dosOk);
    EXPECT_EQ(read(path), std::string(100000, 'n'));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"TOPUP.ANS"});
}

TEST_F(FileReplace, ANewNameTakesTheUmask) {
    const mode_t old = ::umask(022);
    const int result = replaceFileWhole(folder + "/top.html", "<p>");
    ::umask(old);
    ASSERT_EQ(result, dosOk);
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/top.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read(folder + "/top.html"), "<p>");
}

// What stands at the name before it is replaced, and the mode the new file
// must get: for an export a plain file's bits without set-id, sticky and
// world-write, never a link target's, 0644 less the umask otherwise; a
// board's data file keeps a group's and the world's write and starts at
// 0666 less the umask, as the door's other files do. The new file is always
// the writer's own, a link's target never touched.
enum class Standing { nothing, plainFile, linkToFile, danglingLink };

struct ModeCase {
    const char* name;
    Standing standing;
    mode_t oldMode;   // of the plain file, or of the link's target
    mode_t mask;      // the umask
    mode_t expected;
    ReplacedFile kind = ReplacedFile::exported;
};

const ModeCase modeCases[] = {
    {"NewNameUnderAStrictUmask", Standing::nothing, 0, 077, 0600},
    {"PlainFileKeepsItsBits", Standing::plainFile, 0640, 077, 0640},
    {"PlantedSetIdsAndWorldWrite", Standing::plainFile, 06777, 022, 0775},
    {"PlantedSetuidFile", Standing::plainFile, 04755, 022, 0755},
    {"WorldWritableFile", Standing::plainFile, 0666, 022, 0664},
    {"StickyFile", Standing::plainFile, 01644, 022, 0644},
    {"LinkToASetuidProgram", Standing::linkToFile, 04755, 022, 0644},
    {"DanglingLink", Standing::danglingLink, 0, 022, 0644},
    {"DataFileKeepsTheWorldsWrite", Standing::plainFile, 06666, 022, 0666, ReplacedFile::data},
    {"NewDataFileUnderAGroupUmask", Standing::nothing, 0, 002, 0664, ReplacedFile::data},
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class FileReplaceMode : public FolderFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileReplaceMode, APlainFileOfTheWritersOwnWithNoSetIds) {
    const ModeCase& c = GetParam();
    const std::string path = folder + "/top.ans";
    const std::string target = root + "/program";
    if (c.standing == Standing::plainFile) write(path, "old", c.oldMode);
    if (c.standing == Standing::linkToFile) write(target, "program", c.oldMode);
    if (c.standing == Standing::linkToFile || c.standing == Standing::danglingLink) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }
    // As root, the old file is someone else's: the new one must not be.
    if (::geteuid() == 0 && c.standing == Standing::plainFile) {
        ASSERT_EQ(::chown(path.c_str(), unprivilegedId, unprivilegedId), 0);
    }
    const mode_t old = ::umask(c.mask);
    const int result = replaceFileWhole(path, "new", c.kind);
    ::umask(old);
    ASSERT_EQ(result, dosOk);
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_gid, ::getegid());
    EXPECT_EQ(read(path), "new");
    if (c.standing == Standing::linkToFile) {
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.oldMode);
        EXPECT_EQ(read(target), "program");
    }
    if (c.standing == Standing::danglingLink) {
        EXPECT_NE(::access(target.c_str(), F_OK), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Standing, FileReplaceMode, ::testing::ValuesIn(modeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& row) { return row.param.name; });

// How each failure is brought about, in a child process so that a changed
// user or limit stays there.
enum class Cause { folderNotWritable, fileSizeLimit, pathIsAFolder, folderMissing };

struct FailureCase {
    const char* name;
    Cause cause;
    int expected;
};

const FailureCase failureCases[] = {
    {"FolderNotWritable", Cause::folderNotWritable, dosAccessDenied},
    {"DiskFullHalfwayThrough", Cause::fileSizeLimit, dosDiskWriteError},
    {"PathIsAFolder", Cause::pathIsAFolder, dosAccessDenied},
    {"FolderMissing", Cause::folderMissing, dosPathNotFound},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FileReplaceFailure : public FolderFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileReplaceFailure, OldFileStaysAndNoTemporaryIsLeft) {
    const FailureCase& c = GetParam();
    std::string path = folder + "/TOPUP.ANS";
    write(path, "old bulletin");
    if (c.cause == Cause::folderNotWritable) ::chmod(folder.c_str(), 0555);
    std::vector<std::string> expectedNames{"TOPUP.ANS"};
    if (c.cause == Cause::pathIsAFolder) {
        path = folder + "/TOP";
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        expectedNames.insert(expectedNames.begin(), "TOP");
    }
    if (c.cause == Cause::folderMissing) path = folder + "/gone/TOPUP.ANS";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root may write anywhere: the child gives up its rights first.
        if (c.cause == Cause::folderNotWritable && !dropRootRights()) ::_exit(99);
        if (c.cause == Cause::fileSizeLimit) {
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::_exit(replaceFileWhole(path, std::string(65536, 'n')));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.expected);
    EXPECT_EQ(read(folder + "/TOPUP.ANS"), "old bulletin");
    EXPECT_EQ(names(), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(Causes, FileReplaceFailure, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& row) { return row.param.name; });

}  // namespace
