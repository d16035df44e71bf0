/*
 * Builds a temporary directory tree and fills it with encoded record files for tests. The
 * constructor creates the directories and sets config and drop in memory; tests adjust those
 * fields and then call the write methods, which see only the values held at that moment. Records
 * pass through the encoders into byte strings of fixed size, and writeFile stores them below root.
 * The destructor removes the tree.
 */
#include "support/board_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string makeTempRoot() {
    // mkdtemp replaces the six X characters in this very string, so after the call it holds the
    // path of the new directory.
    std::string pattern = (fs::temp_directory_path() / "zorva-board-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// N has to be the size the encoder fills, as the encoder gets only a pointer. The buffer starts as
// zeros, so bytes it does not set are zero.
template <size_t N, class R, class Encode>
std::string encoded(const R& record, Encode encode) {
    std::string bytes(N, '\0');
    encode(record, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

}  // namespace

std::string encodedConfig(const DoorConfig& config) {
    return encoded<configRecordSize>(config, encodeConfig);
}
std::string encodedDropFile(const DropFile& drop) {
    return encoded<dropRecordSize>(drop, encodeDropFile);
}
std::string encodedUser(const UserRecordFields& user) {
    return encoded<userRecordSize>(user, encodeUserRecord);
}
std::string encodedBoardStats(const BoardStatsFields& stats) {
    return encoded<boardStatsRecordSize>(stats, encodeBoardStats);
}

BoardFixture::BoardFixture() : root(makeTempRoot()) {
    systemDir = root + "/SYSTEM";
    dataDir = root + "/DATA";
    logDir = root + "/LOG";
    confDir = root + "/CONF";
    textDir = root + "/TEXT";
    for (const auto& d : {systemDir, dataDir, logDir, confDir, textDir}) fs::create_directories(d);
    config.systemPath = systemDir;
    config.dataPath = dataDir;
    config.logPath = logDir;
    config.conferencePath = confDir;
    // Starts at 1 and leaves entry 0 alone; drop.language below is 1.
    for (size_t l = 1; l < config.languageTextDir.size(); ++l) config.languageTextDir[l] = textDir;
    config.use50Lines = 1;
    config.initialStatusPage = 1;
    drop.userName = "TEST CALLER";
    drop.userLocation = "Testville";
    drop.emulation = "ANS";
    drop.language = 1;
    drop.pageLength = 24;
    drop.timeLeftSeconds = 3600;
    drop.logonTime = "00:00:00";
    drop.localMode = 1;
    drop.dropNodeNumber = static_cast<uint8_t>(node);
}

// Changes both config and drop, so call it before either of them is written.
void BoardFixture::planFossilCaller(const std::string& logonTime, int32_t timeLeft) {
    config.commDriver = 1;
    config.comPort = 1;
    config.portSpeed = 38400;
    drop.localMode = 0;
    drop.logonTime = logonTime;
    drop.timeLeftSeconds = timeLeft;
}

BoardFixture::~BoardFixture() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string BoardFixture::path(const std::string& relative) const {
    return root + "/" + relative;
}

void BoardFixture::writeFile(const std::string& relative, const std::string& bytes) const {
    fs::path target = path(relative);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that could not be opened stays failed through the write, so this one test covers
    // both cases.
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file; exists tells the
// two apart.
std::string BoardFixture::readFile(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool BoardFixture::exists(const std::string& relative) const {
    return fs::exists(path(relative));
}

void BoardFixture::writeConfig() const {
    writeFile("CONFIG." + std::to_string(node), encodedConfig(config));
}

void BoardFixture::writeDropFile() const {
    writeFile("DATA/TOLDOOR." + std::to_string(node), encodedDropFile(drop));
}

void BoardFixture::writeSxDoor(const DropFile& sx) const {
    writeFile("DATA/SXDOOR." + std::to_string(node), encodedDropFile(sx));
}

void BoardFixture::writeUsers() const {
    std::string bytes;
    bytes.reserve(users.size() * userRecordSize);
    for (const auto& user : users) bytes += encodedUser(user);
    writeFile("DATA/USERS.DAT", bytes);
}

// n is the number in the file name and counts from 1, so boardStats[0] goes to BBS1.DAT.
void BoardFixture::writeBoardStatsFile(int n, const BoardStatsFields& stats) const {
    writeFile("DATA/BBS" + std::to_string(n) + ".DAT", encodedBoardStats(stats));
}

void BoardFixture::writeBoardStats() const {
    for (size_t i = 0; i < boardStats.size(); ++i) writeBoardStatsFile(static_cast<int>(i + 1), boardStats[i]);
}

void BoardFixture::writeStrings() const {
    std::string bytes(static_cast<size_t>(stringRecords) * stringRecordSize, '\0');
    // Entry k lies at (k - 1) * stringRecordSize. The bound of 200 keeps k inside the array: with
    // stringRecords at 210 the file has 210 records, and the last ten stay zero.
    for (int k = 1; k <= stringRecords && k <= 200; ++k) {
        putCounted(reinterpret_cast<uint8_t*>(bytes.data()) + static_cast<size_t>(k - 1) * stringRecordSize,
                   stringRecordSize, 0, 255, strings[static_cast<size_t>(k)]);
    }
    writeFile("SYSTEM/STRS" + std::to_string(drop.language) + "." + std::to_string(node), bytes);
}

// Writes no SXDOOR file; a test that needs one calls writeSxDoor itself.
void BoardFixture::writeAll() const {
    writeConfig();
    writeDropFile();
    writeUsers();
    writeBoardStats();
    writeStrings();
}

// Replaces a value already set. The destructor does not take the variable back.
std::string BoardFixture::useAsTolvar() const {
    ::setenv("TOLVAR", root.c_str(), 1);
    return root;
}
