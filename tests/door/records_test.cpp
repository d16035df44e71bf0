/*
 * Checks the byte layout of the fixed-size records that the door exchanges with the BBS: user,
 * board statistics, configuration, drop file and node status. The field helpers come first,
 * because the record tests then use them to look inside encoded bytes. A round-trip test encodes a
 * struct, probes literal offsets and decodes the same bytes. The offset tests plant values by hand
 * and only decode, so a mistake that encoder and decoder share still shows. Each test owns its
 * buffer, so their order does not matter.
 */
#include "door/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace {

TEST(RecordFields, LittleEndianNumbers) {
    uint8_t rec[8] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(getInt32(rec, 8, 0), 0x12345678);
    EXPECT_EQ(getInt32(rec, 8, 4), -1);
    // A 16-bit read takes two bytes, low one first: 0x78 + 0x56 * 256 = 0x5678. The two reads of
    // FF bytes show that the sign survives at both widths.
    EXPECT_EQ(getInt16(rec, 8, 0), 0x5678);
    EXPECT_EQ(getInt16(rec, 8, 4), -1);
    // -2 is FE FF FF FF in memory, so the first and last byte together prove both the byte order
    // and that the full width was written.
    putInt32(rec, 8, 0, -2);
    EXPECT_EQ(rec[0], 0xFE);
    EXPECT_EQ(rec[3], 0xFF);
    putDouble(rec, 8, 0, 1.0);
    // 1.0 is 0x3FF0000000000000 as an IEEE 754 double. Stored low byte first, its sign and
    // exponent bytes F0 3F come last.
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(rec, one, 8), 0);
    EXPECT_EQ(getDouble(rec, 8, 0), 1.0);
}

// Nothing is read or written past the record, whatever the offset.
TEST(RecordFields, NeverPastTheRecord) {
    uint8_t rec[6] = {1, 2, 3, 4, 5, 6};
    // Bytes 3 to 6 would be needed and the record ends at byte 5. The whole read then gives 0, not
    // a number pieced together from 4, 5 and 6.
    EXPECT_EQ(getInt32(rec, 6, 3), 0);
    // Offset 2 is the last one where four bytes fit, since 2 + 4 = 6. This guards against a bounds
    // check that is one too strict.
    EXPECT_EQ(getInt32(rec, 6, 2), 0x06050403);
    EXPECT_EQ(getDouble(rec, 6, 0), 0.0);
    EXPECT_EQ(getByte(rec, 6, 6), 0);
    EXPECT_EQ(getByte(rec, 6, 1000), 0);
    // Two of the four bytes would still fit, but a write is dropped whole: bytes 4 and 5 must keep
    // their 5 and 6.
    putInt32(rec, 6, 4, 0x7F7F7F7F);
    putByte(rec, 6, 6, 9);
    // At offset 6 there is no room even for the length byte, so neither it nor the text may be
    // written.
    putCounted(rec, 6, 6, 30, "xyz");
    const uint8_t unchanged[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(rec, unchanged, 6), 0);
}

TEST(RecordFields, CountedStringsAreCutToTheirField) {
    uint8_t rec[12] = {};
    rec[0] = 200;   // length byte larger than the field
    std::memcpy(rec + 1, "ABCDEFGHIJK", 11);
    EXPECT_EQ(getCounted(rec, 12, 0, 5), "ABCDE");
    // ...and to the record.
    EXPECT_EQ(getCounted(rec, 12, 0, 255), "ABCDEFGHIJK");
    // Here the length byte is the record's last byte, 'K' or 75. No text bytes follow it, so the
    // result is empty, although both the length and the field width would allow more.
    EXPECT_EQ(getCounted(rec, 12, 11, 30), "");
    rec[0] = 3;
    EXPECT_EQ(getCounted(rec, 12, 0, 5), "ABC");
    putCounted(rec, 12, 0, 5, "longer than five");
    EXPECT_EQ(rec[0], 5);
    EXPECT_EQ(getCounted(rec, 12, 0, 5), "longe");
    // The shorter text goes over "longe" on purpose. The field is bytes 0 to 5, the length and
    // five characters, so bytes 3 to 5 must lose their old letters while byte 6 keeps the 'F' of
    // the first fill.
    putCounted(rec, 12, 0, 5, "ab");
    EXPECT_EQ(rec[0], 2);
    // The rest of the field is cleared; what follows it is not touched.
    EXPECT_EQ(rec[3], 0);
    EXPECT_EQ(rec[5], 0);
    EXPECT_EQ(rec[6], 'F');
}

TEST(UserRecord, FieldsAtTheirOffsets) {
    // The 0xAA fill makes a byte that the encoder skips visible. With a zeroed buffer the check of
    // byte 999 below would prove nothing.
    std::vector<uint8_t> rec(userRecordSize, 0xAA);
    UserRecordFields user{"ALICE", 1234.5, 1};
    encodeUserRecord(user, rec.data());
    EXPECT_EQ(rec[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&rec[1]), 5), "ALICE");
    EXPECT_EQ(getDouble(rec.data(), userRecordSize, 235), 1234.5);
    EXPECT_EQ(rec[403], 1);
    EXPECT_EQ(rec[999], 0);   // built from zeros
    // The two user... accessors read straight from the raw record, without a full decode, and must
    // agree with the offsets probed above.
    EXPECT_EQ(userHiddenFlag(rec.data()), 1);
    EXPECT_EQ(userUploadBytes(rec.data()), 1234.5);
    UserRecordFields back;
    decodeUserRecord(rec.data(), back);
    EXPECT_EQ(back.userName, "ALICE");
    EXPECT_EQ(back.uploadBytes, 1234.5);
    EXPECT_EQ(back.hiddenUser, 1);
    // A name of more than 30 characters is stored as its first 30.
    encodeUserRecord({std::string(40, 'N'), 0.0, 0}, rec.data());
    decodeUserRecord(rec.data(), back);
    EXPECT_EQ(back.userName, std::string(30, 'N'));
}

TEST(BoardStatsRecord, FieldsAtTheirOffsets) {
    std::vector<uint8_t> rec(boardStatsRecordSize);
    // Four different values in adjacent fields: 172 + 4 = 176, 176 + 4 = 180, 180 + 8 = 188. A
    // swapped pair or a wrong width would change at least one of them. Downloads come before
    // uploads in both pairs.
    encodeBoardStats({11, 22, 3.5, 4.5}, rec.data());
    EXPECT_EQ(getInt32(rec.data(), rec.size(), 172), 11);
    EXPECT_EQ(getInt32(rec.data(), rec.size(), 176), 22);
    EXPECT_EQ(getDouble(rec.data(), rec.size(), 180), 3.5);
    EXPECT_EQ(getDouble(rec.data(), rec.size(), 188), 4.5);
    BoardStatsFields back;
    decodeBoardStats(rec.data(), back);
    EXPECT_EQ(back.statsDownloadFiles, 11);
    EXPECT_EQ(back.statsUploadFiles, 22);
    EXPECT_EQ(back.statsDownloadBytes, 3.5);
    EXPECT_EQ(back.statsUploadBytes, 4.5);
}

// Fills a configuration for the round trip. Several texts are as long as their fields, such as 143
// characters of hang-up text and 255 of off-hook command, so that a field one byte too short or
// misplaced would damage its neighbour.
DoorConfig sampleConfig() {
    DoorConfig c;
    c.boardName = "Board";
    c.sysopName = "Sysop";
    c.boardLocation = std::string(50, 'L');
    c.systemPath = "C:\\TOLVAR\\SYS";
    c.dataPath = "C:\\TOLVAR\\DATA";
    c.conferencePath = "C:\\CONF";
    c.logPath = "C:\\LOG";
    c.portIrq = 4;
    c.portVectorText = "12";
    c.portBaseText = "$3F8";
    c.commDriver = 2;
    c.comPort = 1;
    c.portSpeed = 115200;
    c.portParity = 'E';
    c.portDataBits = 7;
    c.portStopBits = 2;
    c.hangupText = std::string(143, 'H');
    c.offHookCommand = std::string(255, 'O');
    c.ringLights = 1;
    c.ringSound = 1;
    c.readSxDoor = 1;
    c.statusForeground = 15;
    c.statusBackground = 1;
    c.statusAlertForeground = 14;
    c.monoDisplay = 1;
    c.confOrdinalNumbers = 1;
    for (size_t i = 0; i < c.sysopMacros.size(); ++i) c.sysopMacros[i] = "macro " + std::to_string(i);
    // Protocols and languages are numbered from 1, unlike the macros, so entry 0 keeps its initial
    // value. The round trip compares whole arrays, and a text put into entry 0 here would have to
    // come back as well.
    for (size_t i = 1; i < c.protocolNames.size(); ++i) c.protocolNames[i] = "proto " + std::to_string(i);
    for (size_t l = 1; l < c.languageTextDir.size(); ++l) c.languageTextDir[l] = "TEXT" + std::to_string(l);
    c.use25Lines = 1;
    c.use30Lines = 1;
    c.use34Lines = 1;
    c.use43Lines = 1;
    c.use50Lines = 1;
    c.use60Lines = 1;
    c.ringAlert = 1;
    c.initialStatusPage = 7;
    return c;
}

TEST(ConfigRecord, RoundTripAndOffsets) {
    std::vector<uint8_t> rec(configRecordSize);
    const DoorConfig c = sampleConfig();
    encodeConfig(c, rec.data());
    const uint8_t* r = rec.data();
    EXPECT_EQ(getCounted(r, rec.size(), 174, 60), "C:\\TOLVAR\\DATA");
    // The path field is a length byte and 60 characters, so it ends at 113 + 61 = 174, exactly
    // where the data path checked above begins.
    EXPECT_EQ(getCounted(r, rec.size(), 113, 60), "C:\\TOLVAR\\SYS");
    EXPECT_EQ(getInt32(r, rec.size(), 858), 115200);
    EXPECT_EQ(r[862], 'E');
    EXPECT_EQ(r[856], 2);
    EXPECT_EQ(r[5338], 7);
    EXPECT_EQ(r[5317], 1);
    // One macro takes 66 bytes, a length byte and 65 characters. Number 19 therefore starts at
    // 2313 + 1254 = 3567.
    EXPECT_EQ(getCounted(r, rec.size(), 2313 + 66 * 19, 65), "macro 19");
    EXPECT_EQ(getCounted(r, rec.size(), 4028 + 31 * 20, 30), "proto 20");
    // The base 4643 only serves the arithmetic, as entries count from 1. An entry 0 would cover
    // bytes 4643 to 4703, and protocol 20 already lies there, at 4028 + 620 = 4648. Language 1
    // starts at 4704.
    EXPECT_EQ(getCounted(r, rec.size(), 4643 + 61 * 5, 60), "TEXT5");
    // The hang-up text ends where the off-hook command begins.
    EXPECT_EQ(r[938], 143);
    // The hang-up field takes 1 + 143 bytes, and 938 + 144 = 1082. A terminator or one character
    // more would overwrite this length byte.
    EXPECT_EQ(r[1082], 255);

    DoorConfig back;
    decodeConfig(r, back);
    EXPECT_EQ(back.boardName, c.boardName);
    EXPECT_EQ(back.boardLocation, c.boardLocation);
    EXPECT_EQ(back.conferencePath, c.conferencePath);
    EXPECT_EQ(back.logPath, c.logPath);
    EXPECT_EQ(back.portVectorText, c.portVectorText);
    EXPECT_EQ(back.portBaseText, c.portBaseText);
    EXPECT_EQ(back.portIrq, 4);
    EXPECT_EQ(back.portParity, 'E');
    EXPECT_EQ(back.portDataBits, 7);
    EXPECT_EQ(back.portStopBits, 2);
    EXPECT_EQ(back.hangupText, c.hangupText);
    EXPECT_EQ(back.offHookCommand, c.offHookCommand);
    EXPECT_EQ(back.sysopMacros, c.sysopMacros);
    EXPECT_EQ(back.protocolNames, c.protocolNames);
    EXPECT_EQ(back.languageTextDir, c.languageTextDir);
    EXPECT_EQ(back.monoDisplay, 1);
    EXPECT_EQ(back.confOrdinalNumbers, 1);
    EXPECT_EQ(back.statusAlertForeground, 14);
    EXPECT_EQ(back.use60Lines, 1);
    EXPECT_EQ(back.ringAlert, 1);
    EXPECT_EQ(back.readSxDoor, 1);
}

TEST(ConfigRecord, ZerosDecodeToAnEmptyConfiguration) {
    std::vector<uint8_t> rec(configRecordSize, 0);
    // Starts from a filled configuration, so the test fails if decoding leaves an old value
    // standing where the record holds zeros.
    DoorConfig back = sampleConfig();
    decodeConfig(rec.data(), back);
    EXPECT_EQ(back.dataPath, "");
    EXPECT_EQ(back.portSpeed, 0);
    EXPECT_EQ(back.use25Lines, 0);
    EXPECT_EQ(back.sysopMacros[0], "");
}

TEST(ConfigRecord, OversizedLengthBytesStayInTheirField) {
    // With 'z' everywhere, the length bytes are 122 too. That is more than the 30 characters of
    // the board name and the 3 of the vector text, so both must be cut to their field's width.
    std::vector<uint8_t> rec(configRecordSize, 'z');
    // 122 would fit the 143-character hang-up field, so its length byte is raised to 255 to force
    // a cut there as well.
    rec[938] = 255;
    DoorConfig back;
    decodeConfig(rec.data(), back);
    EXPECT_EQ(back.boardName, std::string(30, 'z'));
    EXPECT_EQ(back.portVectorText.size(), 3u);
    EXPECT_EQ(back.hangupText.size(), 143u);
    EXPECT_EQ(back.offHookCommand.size(), 122u);   // 'z' is 122
}

TEST(DropFileRecord, RoundTripAndOffsets) {
    DropFile d;
    // The texts built by repeating one letter fill their fields to the end, so any overrun would
    // show in the field that follows. The negative numbers further down check that signs are kept.
    d.userName = std::string(30, 'U');
    d.userLocation = "Loc";
    d.realName = "Real";
    d.netName = "Net";
    d.userPassword = "PW";
    d.phone = "555";
    d.computer = "PC";
    d.confAccess = "A01";
    d.conference = 7;
    d.pageLength = 23;
    d.ratio = 3;
    d.ratioType = 4;
    d.security = 99;
    d.calls = 1000;
    d.uploadFiles = -1;
    d.downloadFiles = 5;
    d.uploadBytes = 1e12;
    d.downloadBytes = -3.0;
    d.bytesUsed = 1;
    d.byteLimit = 2;
    d.msgLeft = 3;
    d.msgRead = 4;
    d.cpsUp = 5;
    d.cpsDown = 6;
    d.lastDateOn = std::string(44, 'D');
    d.timeLeftSeconds = 5400;
    // The passThrough fields hold their own offset as their value, which makes a mix-up easy to
    // read in a failure. passThrough1119 is a single byte and cannot hold 1119, so it gets 19.
    d.passThrough384 = 384;
    d.language = 2;
    d.protocol = 3;
    d.hiddenUser = 1;
    d.sentBy = std::string(100, 'S');
    d.flagFInitial = 1;
    d.who1 = 1;
    d.logonTime = "12:34:56";
    d.onlineBaud = "115200";
    d.baudText = std::string(62, 'B');
    d.flagS = 1;
    d.flagC = 1;
    d.statusLineOn = 1;
    d.captureOn = 1;
    d.flagF = 1;
    d.userPaged = 1;
    d.emulation = "ANS";
    d.localMode = 1;
    d.passThrough1114 = 1114;
    d.dropNodeNumber = 12;
    d.passThrough1119 = 19;
    std::vector<uint8_t> rec(dropRecordSize);
    encodeDropFile(d, rec.data());
    const uint8_t* r = rec.data();
    EXPECT_EQ(getInt32(r, rec.size(), 368), 5400);
    EXPECT_EQ(getCounted(r, rec.size(), 675, 8), "12:34:56");
    // 1e12 is far beyond 32 bits but exact as a double, so plain equality is a fair test.
    EXPECT_EQ(getDouble(r, rec.size(), 235), 1e12);
    EXPECT_EQ(r[403], 1);
    EXPECT_EQ(r[757], 1);
    EXPECT_EQ(r[765], 1);
    EXPECT_EQ(r[1118], 12);
    EXPECT_EQ(r[1119], 19);
    EXPECT_EQ(r[506], 1);   // the varying texts end before the next field
    EXPECT_EQ(r[754], 1);
    DropFile back;
    decodeDropFile(r, back);
    EXPECT_EQ(back.userName, d.userName);
    EXPECT_EQ(back.lastDateOn, d.lastDateOn);
    EXPECT_EQ(back.sentBy, d.sentBy);
    EXPECT_EQ(back.baudText, d.baudText);
    EXPECT_EQ(back.confAccess, "A01");
    EXPECT_EQ(back.uploadFiles, -1);
    EXPECT_EQ(back.downloadBytes, -3.0);
    EXPECT_EQ(back.emulation, "ANS");
    EXPECT_EQ(back.passThrough384, 384);
    EXPECT_EQ(back.passThrough1114, 1114);
    EXPECT_EQ(back.cpsDown, 6);
    EXPECT_EQ(back.userPaged, 1);
    EXPECT_EQ(back.flagF, 1);
    EXPECT_EQ(back.onlineBaud, "115200");
    EXPECT_EQ(back.language, 2);
    EXPECT_EQ(back.protocol, 3);
}

TEST(NodeStatusRecord, RoundTripAndOffsets) {
    NodeStatusFields n;
    n.nodeUserName = "CALLER";
    n.nodeUserLocation = "Town";
    n.passThrough1114 = 1114;
    n.nodePortSpeed = 38400;
    n.nodeWho1 = 1;
    n.nodeStatus = 17;
    // Five characters more than the field holds. The encoder must store 20, as its length byte at
    // 72 shows, and the decoded text is compared with 20 letters.
    n.nodeActivity = std::string(25, 'A');
    n.nodeTimeLeft = 600;
    n.passThrough384 = 384;
    n.nodeConference = 3;
    n.passThrough1119 = 9;
    // A non-zero fill, so that the zero expected after the short name can only come from the
    // encoder.
    std::vector<uint8_t> rec(nodeRecordSize, 0xEE);
    encodeNodeStatus(n, rec.data());
    const uint8_t* r = rec.data();
    EXPECT_EQ(r[0], 6);
    EXPECT_EQ(r[7], 0);   // zero bytes after a short name
    EXPECT_EQ(getInt32(r, rec.size(), 62), 1114);
    EXPECT_EQ(getInt32(r, rec.size(), 66), 38400);
    EXPECT_EQ(r[70], 1);
    EXPECT_EQ(r[71], 17);
    EXPECT_EQ(r[72], 20);
    // The activity field is a length byte at 72 and 20 characters, so it ends at 93. The time left
    // is intact only if the 25-letter text was cut.
    EXPECT_EQ(getInt32(r, rec.size(), 93), 600);
    EXPECT_EQ(getInt32(r, rec.size(), 97), 384);
    EXPECT_EQ(getInt32(r, rec.size(), 101), 3);
    EXPECT_EQ(r[105], 9);
    NodeStatusFields back;
    decodeNodeStatus(r, back);
    EXPECT_EQ(back.nodeActivity, std::string(20, 'A'));
    EXPECT_EQ(back.nodeUserLocation, "Town");
    EXPECT_EQ(back.nodeConference, 3);
}

// The BBS's own offsets, listed apart from the door's tables: a raw record
// with a distinct value at each offset must decode into the right fields.
template <class R>
struct ByteAt {
    size_t offset;
    // A pointer to member lets one loop check every field by its table row, as in d.*member. It
    // also fixes the width: a 32-bit field put into this table does not compile.
    uint8_t R::*member;
};
template <class R>
struct Int32At {
    size_t offset;
    int32_t R::*member;
};

TEST(DropFileRecord, EveryNumberComesFromItsBbsOffset) {
    const ByteAt<DropFile> bytes[] = {
        {210, &DropFile::pageLength}, {212, &DropFile::ratio},      {213, &DropFile::ratioType},
        {214, &DropFile::security},   {400, &DropFile::language},   {401, &DropFile::protocol},
        {403, &DropFile::hiddenUser}, {506, &DropFile::flagFInitial}, {525, &DropFile::who1},
        {754, &DropFile::flagS},      {755, &DropFile::flagC},      {756, &DropFile::statusLineOn},
        {757, &DropFile::captureOn},  {758, &DropFile::flagF},      {760, &DropFile::userPaged},
        {765, &DropFile::localMode},  {1118, &DropFile::dropNodeNumber}, {1119, &DropFile::passThrough1119},
    };
    const Int32At<DropFile> numbers[] = {
        {206, &DropFile::conference}, {215, &DropFile::calls},     {227, &DropFile::uploadFiles},
        {231, &DropFile::downloadFiles}, {251, &DropFile::bytesUsed}, {255, &DropFile::byteLimit},
        {259, &DropFile::msgLeft},    {263, &DropFile::msgRead},   {267, &DropFile::cpsUp},
        {271, &DropFile::cpsDown},    {368, &DropFile::timeLeftSeconds}, {384, &DropFile::passThrough384},
        {1114, &DropFile::passThrough1114},
    };
    std::vector<uint8_t> rec(dropRecordSize, 0);
    // The values count up from 1, so no two fields share one and none equals the zero fill. A
    // field read from another's offset, or from an unused byte, fails the comparison.
    for (size_t i = 0; i < std::size(bytes); ++i) rec[bytes[i].offset] = static_cast<uint8_t>(i + 1);
    // The value is derived from the offset, for example 206 gives 206007. It needs more than 16
    // bits, so a read that is too narrow fails along with one from the wrong place.
    for (const auto& f : numbers) putInt32(rec.data(), rec.size(), f.offset, static_cast<int32_t>(f.offset * 1000 + 7));
    putDouble(rec.data(), rec.size(), 235, 235.5);
    putDouble(rec.data(), rec.size(), 243, 243.5);
    DropFile d;
    decodeDropFile(rec.data(), d);
    // The offset is added to the message because the values alone would not tell which table row
    // failed.
    for (size_t i = 0; i < std::size(bytes); ++i) EXPECT_EQ(d.*bytes[i].member, i + 1) << bytes[i].offset;
    for (const auto& f : numbers) EXPECT_EQ(d.*f.member, static_cast<int32_t>(f.offset * 1000 + 7)) << f.offset;
    EXPECT_EQ(d.uploadBytes, 235.5);
    EXPECT_EQ(d.downloadBytes, 243.5);
}

TEST(ConfigRecord, EveryNumberComesFromItsBbsOffset) {
    const ByteAt<DoorConfig> bytes[] = {
        {845, &DoorConfig::portIrq},          {856, &DoorConfig::commDriver},
        {857, &DoorConfig::comPort},          {863, &DoorConfig::portDataBits},
        {864, &DoorConfig::portStopBits},     {1532, &DoorConfig::ringLights},
        {1533, &DoorConfig::ringSound},       {1538, &DoorConfig::readSxDoor},
        {1546, &DoorConfig::statusForeground}, {1547, &DoorConfig::statusBackground},
        {1548, &DoorConfig::statusAlertForeground}, {1553, &DoorConfig::monoDisplay},
        {1556, &DoorConfig::confOrdinalNumbers}, {5317, &DoorConfig::use25Lines},
        {5318, &DoorConfig::use30Lines},      {5319, &DoorConfig::use34Lines},
        {5320, &DoorConfig::use43Lines},      {5321, &DoorConfig::use50Lines},
        {5322, &DoorConfig::use60Lines},      {5330, &DoorConfig::ringAlert},
        {5338, &DoorConfig::initialStatusPage},
    };
    std::vector<uint8_t> rec(configRecordSize, 0);
    for (size_t i = 0; i < std::size(bytes); ++i) rec[bytes[i].offset] = static_cast<uint8_t>(i + 1);
    rec[862] = 'O';
    // 57600 is above 32767, so a signed 16-bit read would turn it negative. The four bytes end at
    // 861, right before the parity letter set above.
    putInt32(rec.data(), rec.size(), 858, 57600);
    DoorConfig c;
    decodeConfig(rec.data(), c);
    for (size_t i = 0; i < std::size(bytes); ++i) EXPECT_EQ(c.*bytes[i].member, i + 1) << bytes[i].offset;
    EXPECT_EQ(c.portParity, 'O');
    EXPECT_EQ(c.portSpeed, 57600);
}

TEST(Records, NonFiniteDoublesKeepTheirBits) {
    std::vector<uint8_t> rec(userRecordSize);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    encodeUserRecord({"N", nan, 0}, rec.data());
    // NaN is unequal even to itself, so EXPECT_EQ would fail on a perfect copy and isnan has to
    // decide.
    EXPECT_TRUE(std::isnan(userUploadBytes(rec.data())));
    encodeUserRecord({"I", -std::numeric_limits<double>::infinity(), 0}, rec.data());
    EXPECT_EQ(userUploadBytes(rec.data()), -std::numeric_limits<double>::infinity());
}

}  // namespace
