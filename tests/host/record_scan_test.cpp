#include "host/record_scan.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr size_t recordBytes = 1000;

// Record i: its number in the first bytes, then a pattern that differs from
// record to record, so a record read from the wrong place shows.
std::string records(size_t first, size_t count) {
    std::string bytes;
    for (size_t i = first; i < first + count; ++i) {
        std::string rec(recordBytes, '\0');
        for (size_t b = 0; b < recordBytes; ++b) rec[b] = static_cast<char>((i * 7 + b) % 251);
        rec.replace(0, 8, std::to_string(10000000 + i));
        bytes += rec;
    }
    return bytes;
}

class RecordScanTest : public ::testing::Test {
protected:
    std::string dir;
    std::string file;
    RecordScan scan;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zorva-scan-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir + "/USERS.DAT";
    }
    void TearDown() override {
        recordScanEnd(scan);
        fs::remove_all(dir);
    }
    void write(const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
        std::ofstream(file, std::ios::binary | std::ios::out | mode) << bytes;
    }
    void begin(ScanBy by, size_t windowRecords) {
        RecordFile opened;
        ASSERT_EQ(recordOpen(opened, file, recordBytes, OpenFor::read), dosOk);
        recordScanBegin(scan, opened, by, windowRecords * recordBytes);
    }
    // The next window's records, and how many.
    size_t next(const uint8_t*& at) {
        size_t count = 0;
        EXPECT_EQ(recordScanNext(scan, at, count), dosOk);
        return count;
    }
    // The rest of the pass: every record's bytes, and the windows it took.
    std::string rest(int& windows) {
        std::string seen;
        windows = 0;
        for (;;) {
            const uint8_t* at = nullptr;
            const size_t count = next(at);
            if (count == 0) return seen;
            ++windows;
            seen.append(reinterpret_cast<const char*>(at), count * recordBytes);
        }
    }
};

struct PassCase {
    const char* name;
    ScanBy by;
    size_t records;
    size_t trailingBytes;
    size_t windowRecords;
    int windows;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordScanPass : public RecordScanTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(RecordScanPass, EveryWholeRecordOnceInOrder) {
    const PassCase& c = GetParam();
    const std::string whole = records(0, c.records);
    write(whole + std::string(c.trailingBytes, 'x'));
    begin(c.by, c.windowRecords);
    int windows = 0;
    EXPECT_EQ(rest(windows), whole);
    EXPECT_EQ(windows, c.windows);
}

const PassCase passCases[] = {
    {"mapped_empty_file", ScanBy::mapping, 0, 0, 3, 0},
    {"mapped_only_a_partial_record", ScanBy::mapping, 0, 999, 3, 0},
    {"mapped_windows_and_a_short_last_one", ScanBy::mapping, 10, 0, 3, 4},
    {"mapped_one_full_window", ScanBy::mapping, 10, 0, 10, 1},
    {"mapped_window_plus_one_and_a_fragment", ScanBy::mapping, 11, 500, 10, 2},
    {"mapped_windows_off_page_boundaries", ScanBy::mapping, 30, 1, 7, 5},
    {"read_empty_file", ScanBy::reading, 0, 0, 3, 0},
    {"read_only_a_partial_record", ScanBy::reading, 0, 999, 3, 0},
    {"read_windows_and_a_short_last_one", ScanBy::reading, 10, 0, 3, 4},
    {"read_window_plus_one_and_a_fragment", ScanBy::reading, 11, 500, 10, 2},
};
INSTANTIATE_TEST_SUITE_P(Files, RecordScanPass, ::testing::ValuesIn(passCases),
                         [](const auto& row) { return std::string(row.param.name); });

// With the door's own window sizes, a file that one read takes whole is
// read (fewer calls than a mapping); a larger one is mapped.
TEST_F(RecordScanTest, SmallFilesAreReadLargerOnesMapped) {
    for (size_t count : {size_t{10}, (scanReadBytes / recordBytes) + 1}) {
        write(records(0, count));
        RecordFile opened;
        ASSERT_EQ(recordOpen(opened, file, recordBytes, OpenFor::read), dosOk);
        recordScanBegin(scan, opened);
        int windows = 0;
        EXPECT_EQ(rest(windows), records(0, count));
        EXPECT_EQ(windows, 1);
        EXPECT_EQ(scan.by, count == 10 ? ScanBy::reading : ScanBy::mapping) << count << " records";
        recordScanEnd(scan);
    }
}

// The file is cut to three records and a half while a window of forty is
// mapped: the lost pages read as zeros instead of ending the door with
// SIGBUS, the window keeps the three whole records, and the pass ends.
TEST_F(RecordScanTest, FileCutUnderAMappedWindow) {
    write(records(0, 40));
    begin(ScanBy::mapping, 40);
    const uint8_t* at = nullptr;
    const size_t count = next(at);
    ASSERT_EQ(count, 40u);
    ASSERT_EQ(::truncate(file.c_str(), 3500), 0);
    unsigned long sum = 0;
    for (size_t i = 0; i < count * recordBytes; ++i) sum += at[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), 3500), records(0, 4).substr(0, 3500));
    EXPECT_EQ(at[count * recordBytes - 1], 0u) << sum;
    EXPECT_EQ(recordScanKept(scan), 3u);
    EXPECT_EQ(next(at), 0u);
}

// A read window is a copy: a cut after it came takes nothing back, and the
// pass ends at the new end.
TEST_F(RecordScanTest, FileCutAfterAReadWindow) {
    write(records(0, 40));
    begin(ScanBy::reading, 10);
    const uint8_t* at = nullptr;
    const size_t count = next(at);
    ASSERT_EQ(::truncate(file.c_str(), 3500), 0);
    EXPECT_EQ(recordScanKept(scan), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), count * recordBytes), records(0, 10));
    EXPECT_EQ(next(at), 0u);
}

// Records appended during the pass are read too, whole, from where the
// pass stood, also when the file ended in a partial record.
TEST_F(RecordScanTest, FileGrowingDuringThePass) {
    for (ScanBy by : {ScanBy::mapping, ScanBy::reading}) {
        write(records(0, 10) + records(10, 1).substr(0, 400));
        begin(by, 4);
        const uint8_t* at = nullptr;
        const size_t count = next(at);
        std::string seen(reinterpret_cast<const char*>(at), count * recordBytes);
        write(records(10, 1).substr(400) + records(11, 4), std::ios::app);
        int windows = 0;
        seen += rest(windows);
        EXPECT_EQ(seen, records(0, 15)) << (by == ScanBy::mapping ? "mapped" : "read");
        recordScanEnd(scan);
    }
}

// A bus error anywhere else still ends the process: the scan's handler
// mends only its own window.
TEST_F(RecordScanTest, AForeignBusErrorStillEndsTheProcess) {
    write(records(0, 10));
    begin(ScanBy::mapping, 10);
    const uint8_t* at = nullptr;
    ASSERT_EQ(next(at), 10u);
    const std::string other = dir + "/OTHER.DAT";
    std::ofstream(other, std::ios::binary) << records(0, 10);
    EXPECT_DEATH(
        {
            int fd = ::open(other.c_str(), O_RDONLY);
            void* map = ::mmap(nullptr, 10000, PROT_READ, MAP_SHARED, fd, 0);
            if (::ftruncate(::open(other.c_str(), O_WRONLY), 0) != 0) std::abort();
            volatile const uint8_t* bytes = static_cast<const uint8_t*>(map);
            std::exit(bytes[8000]);
        },
        "");
}

}  // namespace
