/*
 * Converts the BBS's fixed-size binary records into the door's structs and back. Each whole-record
 * function hands its tables to the walkers, which pass every row's offset to a field accessor and
 * move the value through the row's member pointer. The accessors check offsets against the record
 * size: a read outside it gives zero or an empty text, and a write outside it does nothing.
 * Encoders clear the record before filling it, so bytes that no row covers come out as zero. The
 * only state here is the constant tables.
 */
#include "door/records.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Every record is read and written through the tables below: one row per
// field, so the door's readers and the demo board's writers cannot drift
// apart. Offsets are the BBS's byte layout; nothing depends on the host's
// struct layout.

namespace {

// A counted text: the length byte sits at offset and the characters follow, so the field takes
// maxLength + 1 bytes. boardName at 0 with 30 characters ends at byte 30, and sysopName starts at
// 31.
template <class R>
struct TextField {
    size_t offset;
    size_t maxLength;
    // The member pointer lets one walker fill any string of R, and a row that names a member of
    // another type does not compile.
    std::string R::*member;
};
template <class R>
struct ByteField {
    size_t offset;
    uint8_t R::*member;
};
// Four bytes, lowest first, at any alignment: portSpeed takes 858 to 861 and the parity byte
// follows at 862.
template <class R>
struct Int32Field {
    size_t offset;
    int32_t R::*member;
};
// Eight bytes holding the double's bit pattern, so uploadBytes at 235 runs to 242 and
// downloadBytes starts at 243.
template <class R>
struct DoubleField {
    size_t offset;
    double R::*member;
};

// --- CONFIG.<node> -------------------------------------------------------------
// hangupText may run up to where offHookCommand begins; offHookCommand has
// room for a full counted string.
constexpr TextField<DoorConfig> configTexts[] = {
    {0, 30, &DoorConfig::boardName},
    {31, 30, &DoorConfig::sysopName},
    {62, 50, &DoorConfig::boardLocation},
    {113, 60, &DoorConfig::systemPath},
    {174, 60, &DoorConfig::dataPath},
    {601, 60, &DoorConfig::conferencePath},
    {723, 60, &DoorConfig::logPath},
    {846, 3, &DoorConfig::portVectorText},
    {850, 5, &DoorConfig::portBaseText},
    {938, 1082 - 938 - 1, &DoorConfig::hangupText},
    {1082, 255, &DoorConfig::offHookCommand},
};
// Bytes are copied as they stand with no range check, so code that uses them must cope with any
// value from 0 to 255.
constexpr ByteField<DoorConfig> configBytes[] = {
    {845, &DoorConfig::portIrq},
    {856, &DoorConfig::commDriver},
    {857, &DoorConfig::comPort},
    {863, &DoorConfig::portDataBits},
    {864, &DoorConfig::portStopBits},
    {1532, &DoorConfig::ringLights},
    {1533, &DoorConfig::ringSound},
    {1538, &DoorConfig::readSxDoor},
    {1546, &DoorConfig::statusForeground},
    {1547, &DoorConfig::statusBackground},
    {1548, &DoorConfig::statusAlertForeground},
    {1553, &DoorConfig::monoDisplay},
    {1556, &DoorConfig::confOrdinalNumbers},
    {5317, &DoorConfig::use25Lines},
    {5318, &DoorConfig::use30Lines},
    {5319, &DoorConfig::use34Lines},
    {5320, &DoorConfig::use43Lines},
    {5321, &DoorConfig::use50Lines},
    {5322, &DoorConfig::use60Lines},
    {5330, &DoorConfig::ringAlert},
    {5338, &DoorConfig::initialStatusPage},
};
constexpr Int32Field<DoorConfig> configInt32s[] = {
    {858, &DoorConfig::portSpeed},
};
// Parity has no table row because it is cast to and from char; decodeConfig and encodeConfig each
// handle it by hand and must stay in step.
constexpr size_t configParityOffset = 862;

// Equally spaced counted texts. Entry i starts at base + stride * i and goes to array slot i, so
// base is where entry 0 would lie even when first is 1. The stride must be at least maxLength + 1,
// or one entry's characters would run into the next one's length byte.
struct TextRun {
    size_t base;
    size_t stride;
    size_t maxLength;
    size_t first;   // first index stored
    size_t last;    // last index stored
};
// Entry 0 is stored here: the run starts at 2313, and entry 19 starts at 2313 + 66 * 19 = 3567 and
// ends at 3632.
constexpr TextRun macroRun{2313, 66, 65, 0, 19};
// Protocol i lies at 4028 + 31 * i; the 20th ends before the language
// directories begin.
constexpr TextRun protocolRun{4028, 31, 30, 1, 20};
// Entry 1 starts at 4643 + 61 = 4704, past protocol 20, which ends at 4678. The base itself falls
// inside protocol 19 (4617 to 4647), so storing an index 0 would overwrite that name.
constexpr TextRun languageRun{4643, 61, 60, 1, 5};

// --- TOLDOOR.<node> / SXDOOR.<node> ----------------------------------------------
// The texts of varying width end where the next field begins.
constexpr TextField<DropFile> dropTexts[] = {
    {0, 30, &DropFile::userName},
    {31, 30, &DropFile::userLocation},
    {62, 30, &DropFile::realName},
    {93, 30, &DropFile::netName},
    {124, 15, &DropFile::userPassword},
    {140, 30, &DropFile::phone},
    {171, 30, &DropFile::computer},
    {202, 3, &DropFile::confAccess},
    {323, 368 - 323 - 1, &DropFile::lastDateOn},
    {405, 506 - 405 - 1, &DropFile::sentBy},
    {675, 8, &DropFile::logonTime},
    {684, 6, &DropFile::onlineBaud},
    {691, 754 - 691 - 1, &DropFile::baudText},
    {761, 3, &DropFile::emulation},
};
// The two passThrough members are carried unread: writeNodeStatus copies them from the drop file
// into the node record.
constexpr Int32Field<DropFile> dropInt32s[] = {
    {206, &DropFile::conference},
    {215, &DropFile::calls},
    {227, &DropFile::uploadFiles},
    {231, &DropFile::downloadFiles},
    {251, &DropFile::bytesUsed},
    {255, &DropFile::byteLimit},
    {259, &DropFile::msgLeft},
    {263, &DropFile::msgRead},
    {267, &DropFile::cpsUp},
    {271, &DropFile::cpsDown},
    {368, &DropFile::timeLeftSeconds},
    {384, &DropFile::passThrough384},
    {1114, &DropFile::passThrough1114},
};
constexpr DoubleField<DropFile> dropDoubles[] = {
    {235, &DropFile::uploadBytes},
    {243, &DropFile::downloadBytes},
};
// Several of these bytes mark where a text ends: sentBy stops at 505 before flagFInitial, and
// baudText at 753 before flagS. Moving one means changing the text's length as well.
constexpr ByteField<DropFile> dropBytes[] = {
    {210, &DropFile::pageLength},
    {212, &DropFile::ratio},
    {213, &DropFile::ratioType},
    {214, &DropFile::security},
    {400, &DropFile::language},
    {401, &DropFile::protocol},
    {403, &DropFile::hiddenUser},
    {506, &DropFile::flagFInitial},
    {525, &DropFile::who1},
    {754, &DropFile::flagS},
    {755, &DropFile::flagC},
    {756, &DropFile::statusLineOn},
    {757, &DropFile::captureOn},
    {758, &DropFile::flagF},
    {760, &DropFile::userPaged},
    {765, &DropFile::localMode},
    {1118, &DropFile::dropNodeNumber},
    {1119, &DropFile::passThrough1119},
};

// --- USERS.DAT -----------------------------------------------------------------
constexpr TextField<UserRecordFields> userTexts[] = {
    {0, 30, &UserRecordFields::userName},
};
// The single-field accessors further down use row 0 of this table, so a new row goes after it.
constexpr DoubleField<UserRecordFields> userDoubles[] = {
    {235, &UserRecordFields::uploadBytes},
};
// Row 0 must stay the hidden flag: userHiddenFlag and userHiddenFlagOffset index it directly.
constexpr ByteField<UserRecordFields> userBytes[] = {
    {403, &UserRecordFields::hiddenUser},
};

// --- BBS<n>.DAT ----------------------------------------------------------------
constexpr Int32Field<BoardStatsFields> statsInt32s[] = {
    {172, &BoardStatsFields::statsDownloadFiles},
    {176, &BoardStatsFields::statsUploadFiles},
};
// Downloads come before uploads here, the reverse of the order in the drop file.
constexpr DoubleField<BoardStatsFields> statsDoubles[] = {
    {180, &BoardStatsFields::statsDownloadBytes},
    {188, &BoardStatsFields::statsUploadBytes},
};

// --- NODE.<node> ---------------------------------------------------------------
constexpr TextField<NodeStatusFields> nodeTexts[] = {
    {0, 30, &NodeStatusFields::nodeUserName},
    {31, 30, &NodeStatusFields::nodeUserLocation},
    {72, 20, &NodeStatusFields::nodeActivity},
};
// The gaps are filled by the other node tables: 70 and 71 are single bytes, and 72 to 92 hold the
// activity text.
constexpr Int32Field<NodeStatusFields> nodeInt32s[] = {
    {62, &NodeStatusFields::passThrough1114},
    {66, &NodeStatusFields::nodePortSpeed},
    {93, &NodeStatusFields::nodeTimeLeft},
    {97, &NodeStatusFields::passThrough384},
    {101, &NodeStatusFields::nodeConference},
};
constexpr ByteField<NodeStatusFields> nodeBytes[] = {
    {70, &NodeStatusFields::nodeWho1},
    {71, &NodeStatusFields::nodeStatus},
    {105, &NodeStatusFields::passThrough1119},
};

// --- Table walkers ---------------------------------------------------------------
template <class R, size_t N>
void decodeTexts(const uint8_t* rec, size_t size, const TextField<R> (&table)[N], R& out) {
    // The table's length is deduced from the array, so a new row is picked up without a count to
    // update.
    for (const auto& f : table) out.*f.member = getCounted(rec, size, f.offset, f.maxLength);
}
template <class R, size_t N>
void encodeTexts(uint8_t* rec, size_t size, const TextField<R> (&table)[N], const R& in) {
    for (const auto& f : table) putCounted(rec, size, f.offset, f.maxLength, in.*f.member);
}
template <class R, size_t N>
void decodeBytes(const uint8_t* rec, size_t size, const ByteField<R> (&table)[N], R& out) {
    for (const auto& f : table) out.*f.member = getByte(rec, size, f.offset);
}
template <class R, size_t N>
void encodeBytes(uint8_t* rec, size_t size, const ByteField<R> (&table)[N], const R& in) {
    for (const auto& f : table) putByte(rec, size, f.offset, in.*f.member);
}
template <class R, size_t N>
void decodeInt32s(const uint8_t* rec, size_t size, const Int32Field<R> (&table)[N], R& out) {
    for (const auto& f : table) out.*f.member = getInt32(rec, size, f.offset);
}
template <class R, size_t N>
void encodeInt32s(uint8_t* rec, size_t size, const Int32Field<R> (&table)[N], const R& in) {
    for (const auto& f : table) putInt32(rec, size, f.offset, in.*f.member);
}
template <class R, size_t N>
void decodeDoubles(const uint8_t* rec, size_t size, const DoubleField<R> (&table)[N], R& out) {
    for (const auto& f : table) out.*f.member = getDouble(rec, size, f.offset);
}
template <class R, size_t N>
void encodeDoubles(uint8_t* rec, size_t size, const DoubleField<R> (&table)[N], const R& in) {
    for (const auto& f : table) putDouble(rec, size, f.offset, in.*f.member);
}

// Slots outside first to last are left as they were; decodeConfig has just reset them.
template <size_t N>
void decodeRun(const uint8_t* rec, size_t size, const TextRun& run, std::array<std::string, N>& out) {
    // The test against N keeps a run that is longer than the array from writing past its end.
    for (size_t i = run.first; i <= run.last && i < N; ++i) {
        out[i] = getCounted(rec, size, run.base + run.stride * i, run.maxLength);
    }
}
template <size_t N>
void encodeRun(uint8_t* rec, size_t size, const TextRun& run, const std::array<std::string, N>& in) {
    // Entries that the array has no slot for are skipped and keep whatever the record already
    // holds.
    for (size_t i = run.first; i <= run.last && i < N; ++i) {
        putCounted(rec, size, run.base + run.stride * i, run.maxLength, in[i]);
    }
}

}  // namespace

// --- Field access ------------------------------------------------------------------

uint8_t getByte(const uint8_t* rec, size_t recSize, size_t offset) {
    return offset < recSize ? rec[offset] : 0;
}

namespace {

// Builds the number from the highest byte down: bytes 34 12 (hex) with width 2 give 12 first, then
// 1234. Working byte by byte makes the result independent of the host's byte order and of
// alignment.
uint64_t getLittleEndian(const uint8_t* rec, size_t recSize, size_t offset, size_t width) {
    uint64_t value = 0;
    // The offset is tested first so that the unsigned subtraction cannot wrap. A field that is
    // only partly inside the record reads as 0.
    if (offset > recSize || recSize - offset < width) return 0;
    // The decrement happens inside the test, so the loop ends after index 0 although size_t cannot
    // go negative.
    for (size_t i = width; i-- > 0;) value = (value << 8) | rec[offset + i];
    return value;
}

// The reverse of getLittleEndian: hex 1234 is stored as 34 12. A field that does not fit whole is
// not written at all, so no half number is left behind.
void putLittleEndian(uint8_t* rec, size_t recSize, size_t offset, size_t width, uint64_t value) {
    if (offset > recSize || recSize - offset < width) return;
    for (size_t i = 0; i < width; ++i) {
        rec[offset + i] = static_cast<uint8_t>(value & 0xFFu);
        value >>= 8;
    }
}

}  // namespace

// The cast through uint16_t keeps just the two bytes read, and the signed cast then restores the
// sign: FF FF becomes 65535 and then -1.
int16_t getInt16(const uint8_t* rec, size_t recSize, size_t offset) {
    return static_cast<int16_t>(static_cast<uint16_t>(getLittleEndian(rec, recSize, offset, 2)));
}

int32_t getInt32(const uint8_t* rec, size_t recSize, size_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(getLittleEndian(rec, recSize, offset, 4)));
}

// The bits are reinterpreted, not converted, and a field outside the record gives 0.0 because all
// its bits are zero.
double getDouble(const uint8_t* rec, size_t recSize, size_t offset) {
    return std::bit_cast<double>(getLittleEndian(rec, recSize, offset, 8));
}

// The stored length is not relied on: a length byte of 40 in a 30-character field yields 30
// characters. The text is taken by count, so zero bytes inside it are kept.
std::string getCounted(const uint8_t* rec, size_t recSize, size_t offset, size_t maxLength) {
    if (offset >= recSize) return std::string();
    size_t length = rec[offset];
    if (length > maxLength) length = maxLength;
    // The offset is below recSize here, so this cannot wrap; it cuts a text that would run past
    // the record's end.
    if (length > recSize - offset - 1) length = recSize - offset - 1;
    return std::string(reinterpret_cast<const char*>(rec + offset + 1), length);
}

void putByte(uint8_t* rec, size_t recSize, size_t offset, uint8_t value) {
    if (offset < recSize) rec[offset] = value;
}

// A negative value keeps its two's complement bytes: -2 is stored as FE FF.
void putInt16(uint8_t* rec, size_t recSize, size_t offset, int16_t value) {
    putLittleEndian(rec, recSize, offset, 2, static_cast<uint16_t>(value));
}

void putInt32(uint8_t* rec, size_t recSize, size_t offset, int32_t value) {
    putLittleEndian(rec, recSize, offset, 4, static_cast<uint32_t>(value));
}

void putDouble(uint8_t* rec, size_t recSize, size_t offset, double value) {
    putLittleEndian(rec, recSize, offset, 8, std::bit_cast<uint64_t>(value));
}

// The text is cut to the field (and to 255 characters); the rest of the
// field is cleared, so a record always holds exactly what was put.
void putCounted(uint8_t* rec, size_t recSize, size_t offset, size_t maxLength, const std::string& text) {
    if (offset >= recSize) return;
    // Room for characters after the length byte; it is 0 when the offset is the record's last
    // byte, and then only a zero length is stored.
    size_t room = recSize - offset - 1;
    size_t field = maxLength < room ? maxLength : room;
    // The length is held in one byte, so more than 255 characters could not be counted.
    if (field > 255) field = 255;
    size_t length = text.size() < field ? text.size() : field;
    rec[offset] = static_cast<uint8_t>(length);
    std::memcpy(rec + offset + 1, text.data(), length);
    // "ABC" in a 30-character field is stored as 3, the three letters and 27 zero bytes.
    std::memset(rec + offset + 1 + length, 0, field - length);
}

// --- Whole records -------------------------------------------------------------------

void decodeConfig(const uint8_t* rec, DoorConfig& config) {
    constexpr size_t n = configRecordSize;
    // Members that have no row return to their defaults, so anything set in config by other means
    // must be set after this call.
    config = DoorConfig{};
    decodeTexts(rec, n, configTexts, config);
    decodeBytes(rec, n, configBytes, config);
    decodeInt32s(rec, n, configInt32s, config);
    config.portParity = static_cast<char>(getByte(rec, n, configParityOffset));
    decodeRun(rec, n, macroRun, config.sysopMacros);
    decodeRun(rec, n, protocolRun, config.protocolNames);
    decodeRun(rec, n, languageRun, config.languageTextDir);
}

void encodeConfig(const DoorConfig& config, uint8_t* rec) {
    constexpr size_t n = configRecordSize;
    // The buffer must hold configRecordSize bytes; it need not be cleared beforehand.
    std::memset(rec, 0, n);
    encodeTexts(rec, n, configTexts, config);
    encodeBytes(rec, n, configBytes, config);
    encodeInt32s(rec, n, configInt32s, config);
    putByte(rec, n, configParityOffset, static_cast<uint8_t>(config.portParity));
    encodeRun(rec, n, macroRun, config.sysopMacros);
    encodeRun(rec, n, protocolRun, config.protocolNames);
    encodeRun(rec, n, languageRun, config.languageTextDir);
}

void decodeDropFile(const uint8_t* rec, DropFile& drop) {
    constexpr size_t n = dropRecordSize;
    // The reset makes a second drop file replace the first completely when loadDropFile reads both
    // into the same struct.
    drop = DropFile{};
    decodeTexts(rec, n, dropTexts, drop);
    decodeBytes(rec, n, dropBytes, drop);
    decodeInt32s(rec, n, dropInt32s, drop);
    decodeDoubles(rec, n, dropDoubles, drop);
}

void encodeDropFile(const DropFile& drop, uint8_t* rec) {
    constexpr size_t n = dropRecordSize;
    std::memset(rec, 0, n);
    encodeTexts(rec, n, dropTexts, drop);
    encodeBytes(rec, n, dropBytes, drop);
    encodeInt32s(rec, n, dropInt32s, drop);
    encodeDoubles(rec, n, dropDoubles, drop);
}

// There is no reset here, unlike decodeDropFile: a member without a row would keep its earlier
// value.
void decodeUserRecord(const uint8_t* rec, UserRecordFields& user) {
    constexpr size_t n = userRecordSize;
    decodeTexts(rec, n, userTexts, user);
    decodeDoubles(rec, n, userDoubles, user);
    decodeBytes(rec, n, userBytes, user);
}

size_t userHiddenFlagOffset() {
    return userBytes[0].offset;
}

// Gives the name without copying it. The view points into rec, so it is valid only while that
// buffer exists and is unchanged. No size is passed, so rec must hold at least the whole name
// field, 31 bytes.
std::string_view userNameView(const uint8_t* rec) {
    const TextField<UserRecordFields>& name = userTexts[0];
    // A length byte above 30 is cut to 30, the same limit that decodeUserRecord applies.
    const size_t length = std::min<size_t>(rec[name.offset], name.maxLength);
    return std::string_view(reinterpret_cast<const char*>(rec + name.offset + 1), length);
}

// Reads one byte, at 403, without decoding the rest; rec must be a full user record, since
// userRecordSize is assumed.
uint8_t userHiddenFlag(const uint8_t* rec) {
    return getByte(rec, userRecordSize, userBytes[0].offset);
}

double userUploadBytes(const uint8_t* rec) {
    return getDouble(rec, userRecordSize, userDoubles[0].offset);
}

// Taken from the same row that userUploadBytes reads, so the position and the value cannot
// disagree.
size_t userUploadBytesOffset() {
    return userDoubles[0].offset;
}

// Everything except the name, the upload bytes and the hidden flag becomes zero, so writing the
// result over an existing user's record would blank its other fields.
void encodeUserRecord(const UserRecordFields& user, uint8_t* rec) {
    constexpr size_t n = userRecordSize;
    std::memset(rec, 0, n);
    encodeTexts(rec, n, userTexts, user);
    encodeDoubles(rec, n, userDoubles, user);
    encodeBytes(rec, n, userBytes, user);
}

// Fills only the four totals and leaves the rest of stats alone.
void decodeBoardStats(const uint8_t* rec, BoardStatsFields& stats) {
    constexpr size_t n = boardStatsRecordSize;
    decodeInt32s(rec, n, statsInt32s, stats);
    decodeDoubles(rec, n, statsDoubles, stats);
}

void encodeBoardStats(const BoardStatsFields& stats, uint8_t* rec) {
    constexpr size_t n = boardStatsRecordSize;
    // The first 172 bytes belong to no row and stay zero, so this builds a fresh record and does
    // not update one in place.
    std::memset(rec, 0, n);
    encodeInt32s(rec, n, statsInt32s, stats);
    encodeDoubles(rec, n, statsDoubles, stats);
}

void decodeNodeStatus(const uint8_t* rec, NodeStatusFields& node) {
    constexpr size_t n = nodeRecordSize;
    // Starts from defaults, so a reused struct carries nothing over from another node's record.
    node = NodeStatusFields{};
    decodeTexts(rec, n, nodeTexts, node);
    decodeInt32s(rec, n, nodeInt32s, node);
    decodeBytes(rec, n, nodeBytes, node);
}

void encodeNodeStatus(const NodeStatusFields& node, uint8_t* rec) {
    constexpr size_t n = nodeRecordSize;
    // Clears the record itself, so the result does not depend on what the caller's buffer held.
    std::memset(rec, 0, n);
    encodeTexts(rec, n, nodeTexts, node);
    encodeInt32s(rec, n, nodeInt32s, node);
    encodeBytes(rec, n, nodeBytes, node);
}
