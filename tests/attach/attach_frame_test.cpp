/*
 * Checks the attach protocol's text and byte handling in memory, and the choice of socket folder
 * on a temporary directory. Frames built with appendFrame are fed to a FrameReader in chosen
 * pieces and taken out again, so the writer and the reader are checked against each other. The
 * hello, resize, info and end texts go straight to their parsers. The folder cases steer
 * attachPlace through environment variables, then hand its result to prepareAttachFolder, which
 * creates the folders, and checkAttachFolder, which only judges them. Those variables belong to
 * the whole process, so the fixture clears them before each case and puts them back afterwards.
 */
#include "attach/attach_frame.h"
#include "attach/attach_place.h"

#include <cstdlib>
#include <optional>
#include <vector>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

// Stops at the first status other than ready, so running dry and a lost stream look alike here; a
// caller that cares must ask the reader itself. Each frame is copied out, which lets the same f be
// filled again.
std::vector<Frame> takeAll(FrameReader& reader) {
    std::vector<Frame> frames;
    Frame f;
    while (frameReaderTake(reader, f) == FrameStatus::ready) frames.push_back(f);
    return frames;
}

// The payloads cover what a length-based format must carry unchanged: a NUL and a 0xff byte (hence
// the explicit length of 7), no payload at all, and 70000 bytes, which is 0x11170 and so needs a
// third length byte.
const std::vector<Frame> sampleFrames = {
    {frame::hello, "zorva-attach 1 mode=control rows=30 cols=100"},
    {frame::keys, std::string("\x1b[11~\0\xff", 7)},
    {frame::update, ""},
    {frame::screen, std::string(70000, 'x')},
};

std::string packed() {
    std::string out;
    for (const Frame& f : sampleFrames) appendFrame(out, f.type, f.payload);
    return out;
}

// The size check must come first, because the loop indexes both lists. An ASSERT in a helper
// leaves only the helper, so the caller carries on after a failure.
void expectSample(const std::vector<Frame>& frames) {
    ASSERT_EQ(frames.size(), sampleFrames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, sampleFrames[i].type) << i;
        EXPECT_EQ(frames[i].payload, sampleFrames[i].payload) << i;
    }
}

TEST(AttachFrame, HeaderIsTypeAndLittleEndianLength) {
    std::string out;
    // 0x10203 is 66051 bytes. Its three low bytes differ, so a wrong byte order would show: lowest
    // first they are 03 02 01 00, after the type byte.
    appendFrame(out, frame::keys, std::string(0x10203, 'a'));
    EXPECT_EQ(out.substr(0, 5), std::string("k\x03\x02\x01\x00", 5));
}

TEST(AttachFrame, FramesComeBackWholeHoweverTheStreamIsCut) {
    const std::string bytes = packed();
    // One byte at a time, a header cut one byte short, exactly a header, a size that splits only
    // the long payload across many feeds, and everything at once.
    for (size_t piece : {size_t{1}, size_t{4}, size_t{5}, size_t{4096}, bytes.size()}) {
        FrameReader reader;
        std::vector<Frame> frames;
        for (size_t pos = 0; pos < bytes.size(); pos += piece) {
            frameReaderFeed(reader, bytes.data() + pos, std::min(piece, bytes.size() - pos));
            for (Frame& f : takeAll(reader)) frames.push_back(std::move(f));
        }
        // A failure inside expectSample reports the helper's own position; the trace adds which
        // piece size was running.
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        expectSample(frames);
        EXPECT_TRUE(reader.pending.empty());
    }
}

TEST(AttachFrame, OverlongLengthLosesTheStreamForGood) {
    FrameReader reader;
    // The length bytes 01 00 10 00, lowest first, make 0x100001 or 1048577. No limit is set on
    // this reader, so its default applies, and the header alone is enough to be refused.
    const std::string head("S\x01\x00\x10\x00", 5);   // 1 MiB + 1
    frameReaderFeed(reader, head.data(), head.size());
    Frame f;
    EXPECT_EQ(frameReaderTake(reader, f), FrameStatus::invalid);
    // Well-formed frames after the bad header must not revive the reader: once the stream is lost
    // there is no known frame boundary to resume from, so fed bytes are dropped.
    const std::string good = packed();
    frameReaderFeed(reader, good.data(), good.size());
    EXPECT_EQ(frameReaderTake(reader, f), FrameStatus::invalid);
    EXPECT_TRUE(reader.pending.empty());
}

// What a node reads from a viewer: a header over the viewer's limit loses
// the stream as soon as its five bytes are in, before any of its payload is
// kept, however the header is cut; a frame at the limit is whole.
TEST(AttachFrame, AViewersFrameOverItsLimitIsNeverKept) {
    // How many bytes of the second header arrive with the first feed. All are below five, so the
    // long length cannot be judged yet and the reader must answer incomplete.
    for (size_t cut : {size_t{1}, size_t{3}, size_t{4}}) {
        FrameReader reader;
        reader.limit = maxViewerFramePayload;
        std::string bytes;
        appendFrame(bytes, frame::keys, std::string(maxViewerFramePayload, 'a'));
        const size_t second = bytes.size();
        appendFrame(bytes, frame::keys, std::string(maxViewerFramePayload + 1, 'b'));
        frameReaderFeed(reader, bytes.data(), second + cut);
        Frame f;
        ASSERT_EQ(frameReaderTake(reader, f), FrameStatus::ready) << cut;
        EXPECT_EQ(f.payload.size(), maxViewerFramePayload);
        EXPECT_EQ(frameReaderTake(reader, f), FrameStatus::incomplete) << cut;
        frameReaderFeed(reader, bytes.data() + second + cut, bytes.size() - second - cut);
        EXPECT_EQ(frameReaderTake(reader, f), FrameStatus::invalid) << cut;
        EXPECT_EQ(frameReaderHeld(reader), 0u) << cut;
        // Capacity is compared because an emptied string can still own its old allocation; a size
        // of zero alone would not show that the memory was given back.
        EXPECT_LT(reader.pending.capacity(), maxViewerFramePayload) << cut;
    }
    // Everything in one piece: the keys before it are still taken, then the
    // stream is lost with nothing of the long frame kept.
    FrameReader reader;
    // The limit has to be set before feeding, since lengths are judged as bytes come in: broken is
    // already true below before the first take.
    reader.limit = maxViewerFramePayload;
    std::string bytes;
    appendFrame(bytes, frame::keys, "ab");
    appendFrame(bytes, frame::keys, std::string(maxViewerFramePayload + 1, 'b'));
    frameReaderFeed(reader, bytes.data(), bytes.size());
    EXPECT_TRUE(reader.broken);
    EXPECT_LT(reader.pending.capacity(), maxViewerFramePayload);
    Frame f;
    // A broken reader still hands out the whole frames that came before the bad header, and only
    // then reports invalid.
    ASSERT_EQ(frameReaderTake(reader, f), FrameStatus::ready);
    EXPECT_EQ(f.payload, "ab");
    EXPECT_EQ(frameReaderTake(reader, f), FrameStatus::invalid);
    EXPECT_EQ(frameReaderHeld(reader), 0u);
}

TEST(AttachFrame, KeysLongerThanAFrameGoInSeveral) {
    std::string out;
    // A payload of twice the limit plus 10 becomes frames of limit, limit and 10 bytes. The reader
    // carries the viewer's limit, so one overlong frame would end takeAll early and leave the list
    // of sizes short.
    appendKeyFrames(out, std::string(2 * maxViewerFramePayload + 10, 'k'));
    FrameReader reader;
    reader.limit = maxViewerFramePayload;
    frameReaderFeed(reader, out.data(), out.size());
    std::vector<size_t> sizes;
    for (const Frame& f : takeAll(reader)) sizes.push_back(f.payload.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{maxViewerFramePayload, maxViewerFramePayload, 10}));
}

// One hello line and its expected outcome. For a refusal, mode holds the start of the message
// instead, and rows, columns and via are not looked at.
struct HelloCase {
    const char* text;
    bool ok;
    const char* mode;   // or the refusal's beginning
    long rows, columns;
    const char* via;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HelloCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const HelloCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HelloGrammar : public ::testing::TestWithParam<HelloCase> {};

TEST_P(HelloGrammar, ReadStrictly) {
    const HelloCase& c = GetParam();
    Hello hello;
    std::string why;
    ASSERT_EQ(parseHello(c.text, hello, why), c.ok) << why;
    if (!c.ok) {
        // rfind with position 0 can match only at the start, so this is a "begins with" test; the
        // message may go on after the expected words.
        EXPECT_EQ(why.rfind(c.mode, 0), 0u) << why;
        return;
    }
    EXPECT_EQ(hello.mode, c.mode);
    EXPECT_EQ(hello.rows, c.rows);
    EXPECT_EQ(hello.columns, c.columns);
    EXPECT_EQ(hello.via, c.via);
}

// The accepted cases fix the defaults and the tolerance: sizes left out become 25 by 80, zeros are
// kept as given, and an unknown field such as later= is passed over. The refusals cover a version
// that is not plain digits, double or trailing spaces, tabs and control bytes, a repeated key, a
// missing or empty value, a negative or ten-digit size, capitals in a mode, and a mode of 33
// letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelloGrammar,
    ::testing::Values(HelloCase{"zorva-attach 1 mode=control rows=30 cols=100", true, "control", 30, 100, ""},
                      HelloCase{"zorva-attach 1 mode=read-only", true, "read-only", 25, 80, ""},
                      HelloCase{"zorva-attach 1 mode=read-only rows=27 cols=80 via=monitor", true, "read-only", 27,
                                80, "monitor"},
                      HelloCase{"zorva-attach 1 mode=query rows=0 cols=0 later=field", true, "query", 0, 0, ""},
                      HelloCase{"zorva-attach 1junk mode=control", false, "not an attach hello (version", 0, 0, ""},
                      HelloCase{"zorva-attach +1 mode=control", false, "not an attach hello (version", 0, 0, ""},
                      HelloCase{"zorva-attach", false, "not an attach hello", 0, 0, ""},
                      HelloCase{"zorva-attachx 1 mode=control", false, "not an attach hello", 0, 0, ""},
                      HelloCase{"zorva-attach 1  mode=control", false, "not an attach hello", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=control ", false, "not an attach hello", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=control\trows=2", false, "not an attach hello", 0, 0, ""},
                      HelloCase{"zorva-attach 1 rows=25 cols=80", false, "attach hello without a mode", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=control mode=query", false, "bad attach hello field", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=control rows", false, "bad attach hello field", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=control rows=", false, "bad attach hello field", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=control rows=-3", false, "bad attach hello size", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=control cols=9999999999", false, "bad attach hello size", 0, 0,
                                ""},
                      HelloCase{"zorva-attach 1 mode=control via=Web!", false, "bad attach hello field", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=\x1b[2J", false, "not an attach hello", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=Control", false, "bad attach hello field", 0, 0, ""},
                      HelloCase{"zorva-attach 1 mode=abcdefghijklmnopqrstuvwxyzabcdefg", false,
                                "bad attach hello field", 0, 0, ""},
                      // Another version's words are its own: only its number is read.
                      HelloCase{"zorva-attach 2 anything at all", true, "", 25, 80, ""}));

TEST(AttachFrame, ResizeNeedsBothSizes) {
    long rows = 0, columns = 0;
    EXPECT_TRUE(parseSize("rows=30 cols=100", rows, columns));
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(columns, 100);
    // In turn: one size missing, a value that is no number, a key repeated in place of the other,
    // a double space, and no text at all.
    for (const char* bad : {"rows=30", "rows=30 cols=x", "rows=30 rows=31", "rows=30  cols=1", ""})
        EXPECT_FALSE(parseSize(bad, rows, columns)) << bad;
}

TEST(AttachFrame, FieldsOfHelloInfoAndEnd) {
    const std::string hello = "zorva-attach 1 mode=read-only rows=24 cols=132";
    EXPECT_EQ(frameField(hello, "mode"), "read-only");
    EXPECT_EQ(frameNumber(hello, "rows", 0), 24);
    EXPECT_EQ(frameNumber(hello, "row", -1), -1);       // a key is matched whole
    EXPECT_EQ(frameNumber("rows=2x", "rows", -1), -1);  // not a number
    // Info fields are parted by line breaks, not spaces, so that a value such as a caller's full
    // name may contain spaces. The separator must therefore be passed on each lookup.
    const std::string info = "node=3\ncaller=ALICE DE WOLFE\ndoing=line chat\nviewers=2";
    EXPECT_EQ(frameField(info, "caller", '\n'), "ALICE DE WOLFE");
    EXPECT_EQ(frameField(info, "doing", '\n'), "line chat");
    EXPECT_EQ(frameNumber(info, "viewers", 0, '\n'), 2);
    // The word occurs only inside the value "line chat". Text within a value is not taken for a
    // key, and an absent key gives an empty string.
    EXPECT_EQ(frameField(info, "line", '\n'), "");
    // Round trip of writer and parser: the reason keeps its space, and below, a payload without a
    // reason still parses, leaving it empty.
    const SessionEnd end = parseEndPayload(endPayload(100, "Sysop exit."));
    EXPECT_EQ(end.code, 100);
    EXPECT_EQ(end.how, "Sysop exit.");
    EXPECT_EQ(parseEndPayload("code=0").how, "");
}

TEST(AttachPlace, SocketNamesAndBoardKey) {
    struct Case {
        const char* name;
        int node;
    } cases[] = {{"node1.sock", 1}, {"node225.sock", 225}, {"node01.sock", 0}, {"node.sock", 0},
                 {"node3.sock.old", 0}, {"nodex.sock", 0}, {"node1234.sock", 0}, {"other", 0}};
    // 0 means "not a node's socket". A leading zero is refused, so node01.sock is not a second
    // name for node 1, and so are four digits or anything after .sock.
    for (const Case& c : cases) EXPECT_EQ(socketNodeNumber(c.name), c.node) << c.name;
    // FNV-1a 64 reference values.
    EXPECT_EQ(boardKey(""), "cbf29ce484222325");
    // The byte 0x61 is XORed into the low byte of the starting value, 0x25 to 0x44, and the result
    // multiplied by the FNV prime modulo 2^64. The key is written as 16 lowercase hex digits.
    EXPECT_EQ(boardKey("a"), "af63dc4c8601ec8c");
}

// Runs each case with the four attach settings unset, so that those of the person running the
// tests cannot steer the result.
class AttachFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"TOLVAR_ATTACH", "TOLVAR_ATTACH_GROUP", "XDG_RUNTIME_DIR", "TOLVAR"}) {
            const char* value = getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // The optional keeps "not set" apart from "set but empty".
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        // A variable that was not set is removed again; setting it to an empty string would not be
        // the same state.
        for (auto& [name, value] : saved) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    // Only the permission bits are kept. st starts zeroed, so a path that cannot be read gives 0
    // instead of a stray value.
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }
    // Must stay above root: members are initialised in the order of declaration, and root copies
    // the folder's path.
    TempFolder folder{"zorva-place"};
    const std::string root = folder.path;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(AttachFolderTest, SettingsChooseThePlace) {
    setenv("TOLVAR_ATTACH", "off", 1);
    EXPECT_TRUE(attachPlace().off);
    // The trailing slash is dropped, so the socket path built from the folder has a single slash
    // before node7.sock.
    setenv("TOLVAR_ATTACH", (root + "/sockets/").c_str(), 1);
    EXPECT_EQ(attachPlace().dir, root + "/sockets");
    EXPECT_EQ(nodeSocketPath(attachPlace(), 7), root + "/sockets/node7.sock");
    // A relative folder is reported through error instead of being resolved, as it would mean a
    // different place for each working directory.
    setenv("TOLVAR_ATTACH", "sockets", 1);
    EXPECT_NE(attachPlace().error.find("absolute"), std::string::npos);
    unsetenv("TOLVAR_ATTACH");
    EXPECT_FALSE(attachPlace().error.empty());   // no board
    // Two spellings of one board share a folder; the default sits under the
    // runtime folder when there is one.
    setenv("TOLVAR", (root + "/").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const AttachPlace place = attachPlace();
    EXPECT_EQ(place.base, root + "/zorvatop");
    EXPECT_EQ(place.dir.substr(0, place.base.size() + 1), place.base + "/");
    setenv("TOLVAR", (root + "/.").c_str(), 1);
    EXPECT_EQ(attachPlace().dir, place.dir);
    // Without a runtime folder the base moves to /tmp, where the effective user id in the name
    // keeps users apart.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(attachPlace().base, "/tmp/zorvatop-" + std::to_string(geteuid()));
}

TEST_F(AttachFolderTest, NodeMakesPrivateFoldersAndRefusesOpenOnes) {
    setenv("TOLVAR", root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const AttachPlace place = attachPlace();
    std::string error;
    bool missing = false;
    // Checking creates nothing, so before any prepare it fails and reports the folder as missing.
    EXPECT_FALSE(checkAttachFolder(place, error, &missing));
    EXPECT_TRUE(missing);    // before the board's first node
    ASSERT_TRUE(prepareAttachFolder(place, error)) << error;
    EXPECT_EQ(modeOf(place.base), 0700u);
    EXPECT_EQ(modeOf(place.dir), 0700u);
    EXPECT_TRUE(checkAttachFolder(place, error)) << error;
    // A private folder someone else made first (as a stranger could under
    // /tmp) is not trusted by a viewer either; only root can stage one here.
    if (geteuid() == 0) {
        // Any id other than root's would do; this one is expected again in the message below. The
        // owner is put back afterwards, because the later steps need a base folder that passes.
        ASSERT_EQ(chown(place.base.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(checkAttachFolder(place, error));
        EXPECT_NE(error.find("not a private folder of this user"), std::string::npos) << error;
        EXPECT_FALSE(prepareAttachFolder(place, error));
        EXPECT_NE(error.find("belongs to another user (uid 65534)"), std::string::npos) << error;
        EXPECT_NE(error.find("set TOLVAR_ATTACH"), std::string::npos) << error;
        ASSERT_EQ(chown(place.base.c_str(), 0, 0), 0);
    }
    // Prepare refuses a folder with wider permissions and reports it; it does not tighten the mode
    // itself.
    chmod(place.dir.c_str(), 0755);
    EXPECT_FALSE(prepareAttachFolder(place, error));
    EXPECT_NE(error.find("open to others"), std::string::npos) << error;
    // The default folder, named after the user, cannot be chosen anew: the
    // refusal says how to attach elsewhere.
    EXPECT_NE(error.find("set TOLVAR_ATTACH to a private folder of your own"), std::string::npos) << error;
    chmod(place.dir.c_str(), 0777);
    // Set to true beforehand, so the check must actively write false for the expectation below to
    // hold.
    missing = true;
    EXPECT_FALSE(checkAttachFolder(place, error, &missing));
    EXPECT_FALSE(missing);   // there, and not to be trusted: `who` says so
    EXPECT_NE(error.find("set TOLVAR_ATTACH"), std::string::npos) << error;
    // A link planted in place of the folder is not followed.
    std::filesystem::remove(place.dir);
    std::filesystem::create_directory(root + "/elsewhere");
    // The link leads to an existing directory, so the refusal is not merely that of a dangling
    // link.
    std::filesystem::create_directory_symlink(root + "/elsewhere", place.dir);
    EXPECT_FALSE(prepareAttachFolder(place, error));
    EXPECT_FALSE(checkAttachFolder(place, error));
}

TEST_F(AttachFolderTest, GroupByNumberOrName) {
    // Starts at a value other than the expected 0, so the first lookup has to write its result.
    unsigned gid = 1;
    EXPECT_TRUE(lookUpGroup("0", gid));
    EXPECT_EQ(gid, 0u);
    EXPECT_TRUE(lookUpGroup("root", gid));
    EXPECT_EQ(gid, 0u);
    EXPECT_FALSE(lookUpGroup("no-such-group-here", gid));
    // A mere beginning of an existing name must not match.
    EXPECT_FALSE(lookUpGroup("roo", gid));
    setenv("TOLVAR_ATTACH", root.c_str(), 1);
    // The folder itself is given and exists, so no board is needed and the unknown group is what
    // fails. The message must name the group variable; TOLVAR_ATTACH alone would not satisfy the
    // search.
    setenv("TOLVAR_ATTACH_GROUP", "no-such-group-here", 1);
    std::string error;
    EXPECT_FALSE(prepareAttachFolder(attachPlace(), error));
    EXPECT_NE(error.find("TOLVAR_ATTACH_GROUP"), std::string::npos);
}

}  // namespace
