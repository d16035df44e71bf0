// The byte layouts of the BBS's binary records: one offset table per record,
// shared by the readers, the writers and the test fixtures.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/state.h"

constexpr size_t configRecordSize = 10000;
constexpr size_t dropRecordSize = 1453;
constexpr size_t userRecordSize = 1000;
constexpr size_t boardStatsRecordSize = 350;
constexpr size_t nodeRecordSize = 106;
constexpr size_t stringRecordSize = 256;

// Little-endian fields and counted strings, never read past the record.
uint8_t getByte(const uint8_t* rec, size_t recSize, size_t offset);
int16_t getInt16(const uint8_t* rec, size_t recSize, size_t offset);
int32_t getInt32(const uint8_t* rec, size_t recSize, size_t offset);
double getDouble(const uint8_t* rec, size_t recSize, size_t offset);
// A length byte and up to maxLength characters; a length byte larger than the
// field is cut to the field.
std::string getCounted(const uint8_t* rec, size_t recSize, size_t offset, size_t maxLength);
void putByte(uint8_t* rec, size_t recSize, size_t offset, uint8_t value);
void putInt16(uint8_t* rec, size_t recSize, size_t offset, int16_t value);
void putInt32(uint8_t* rec, size_t recSize, size_t offset, int32_t value);
void putDouble(uint8_t* rec, size_t recSize, size_t offset, double value);
void putCounted(uint8_t* rec, size_t recSize, size_t offset, size_t maxLength, const std::string& text);

// Whole records.
void decodeConfig(const uint8_t* rec, DoorConfig& config);
void encodeConfig(const DoorConfig& config, uint8_t* rec);
void decodeDropFile(const uint8_t* rec, DropFile& drop);
void encodeDropFile(const DropFile& drop, uint8_t* rec);

// USERS.DAT: the three fields the report reads.
struct UserRecordFields {
    std::string userName;
    double uploadBytes = 0.0;
    uint8_t hiddenUser = 0;
};
void decodeUserRecord(const uint8_t* rec, UserRecordFields& user);
// Single fields of a USERS.DAT record, for the report's scan, which decodes
// a name only when the user can enter the list.
uint8_t userHiddenFlag(const uint8_t* rec);
// The user's name as it stands in the record (the upload history's
// snapshot looks at every record's name without copying it).
std::string_view userNameView(const uint8_t* rec);
double userUploadBytes(const uint8_t* rec);
// Where uploadBytes lies in the record (the report's scan reads it there,
// with littleEndianDouble, and fetches it ahead).
size_t userUploadBytesOffset();
// An 8-byte little-endian double as the records hold it, for a scan that
// reads one field of many records at an offset from the record's table.
inline double littleEndianDouble(const uint8_t* at) {
    uint64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
}
// Where the hidden flag lies in the record.
size_t userHiddenFlagOffset();
void encodeUserRecord(const UserRecordFields& user, uint8_t* rec);

// BBS<n>.DAT: the four fields the report sums.
struct BoardStatsFields {
    int32_t statsDownloadFiles = 0;
    int32_t statsUploadFiles = 0;
    double statsDownloadBytes = 0.0;
    double statsUploadBytes = 0.0;
};
void decodeBoardStats(const uint8_t* rec, BoardStatsFields& stats);
void encodeBoardStats(const BoardStatsFields& stats, uint8_t* rec);

// NODE.<node>.
struct NodeStatusFields {
    std::string nodeUserName;
    std::string nodeUserLocation;
    int32_t passThrough1114 = 0;
    int32_t nodePortSpeed = 0;
    uint8_t nodeWho1 = 0;
    uint8_t nodeStatus = 0;
    std::string nodeActivity;
    int32_t nodeTimeLeft = 0;
    int32_t passThrough384 = 0;
    int32_t nodeConference = 0;
    uint8_t passThrough1119 = 0;
};
void decodeNodeStatus(const uint8_t* rec, NodeStatusFields& node);
void encodeNodeStatus(const NodeStatusFields& node, uint8_t* rec);
