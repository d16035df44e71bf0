// The floor under the report's read and rank: the least a reader can do to
// see the one field the ranking needs (the byte count, 8 bytes of each
// 1000-byte record) in a fresh process, by each way the kernel offers.
//
//   field_reader WAY USERS.DAT     prints "<way> <ms> ms <largest count>"
//
// Ways: map (a fresh read-only mapping of the whole file, the field read
// from each record: the floor), populate (the same with MAP_POPULATE),
// populate-read (MADV_POPULATE_READ before the pass), willneed
// (MADV_WILLNEED), readahead (readahead(2) over the file first), reads
// (pread of 256 KB at a time into one buffer). With 1000-byte records every
// 4 KB page holds a byte count, so reading only the fields' pages is
// reading the whole file. The time runs from the open to the close.
//
//   field_reader large USERS.DAT   prints the share of the file the kernel
//                                  maps with 2 MB entries (the page cache's
//                                  state: large folios or small pages)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/records.h"

namespace {

double largest = 0;

void takeFields(const uint8_t* records, size_t count) {
    const size_t at = userUploadBytesOffset();
    for (size_t i = 0; i < count; ++i) {
        double value;
        std::memcpy(&value, records + i * userRecordSize + at, sizeof value);
        if (value > largest) largest = value;
    }
}

bool mapped(int fd, size_t size, int flags, int advice) {
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | flags, fd, 0);
    if (base == MAP_FAILED) return false;
    if (advice >= 0) ::madvise(base, size, advice);
    takeFields(static_cast<const uint8_t*>(base), size / userRecordSize);
    ::munmap(base, size);
    return true;
}

bool byReads(int fd) {
    constexpr size_t chunk = 256u << 10;
    std::vector<uint8_t> buffer(chunk - chunk % userRecordSize);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n <= 0) return n == 0;
        takeFields(buffer.data(), static_cast<size_t>(n) / userRecordSize);
        at += n;
    }
}

// Maps and reads the whole file, then asks the kernel how much of the
// mapping it holds in 2 MB entries.
int largeShare(int fd, size_t size) {
    void* base = ::mmap(nullptr, size + (2u << 20), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return 1;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + (2u << 20) - 1) & ~uintptr_t{(2u << 20) - 1};
    void* at = ::mmap(reinterpret_cast<void*>(aligned), size, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    if (at == MAP_FAILED) return 1;
    takeFields(static_cast<const uint8_t*>(at), size / userRecordSize);
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return 1;
    char line[512];
    bool ours = false;
    unsigned long kb = 0;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2)
            ours = start == aligned;
        else if (ours && std::sscanf(line, "FilePmdMapped: %lu kB", &kb) == 1)
            break;
    }
    std::fclose(smaps);
    std::printf("large %.1f %% of %.1f MB in 2 MB entries\n", 100.0 * static_cast<double>(kb) * 1024.0 / static_cast<double>(size),
                static_cast<double>(size) / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: field_reader map|populate|populate-read|willneed|readahead|reads|large USERS.DAT\n");
        return 2;
    }
    const std::string way = argv[1];
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        std::perror(argv[2]);
        return 1;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    if (way == "large") return largeShare(fd, size);
    bool ok = false;
    if (way == "map") ok = mapped(fd, size, 0, -1);
    else if (way == "populate") ok = mapped(fd, size, MAP_POPULATE, -1);
    else if (way == "populate-read") ok = mapped(fd, size, 0, MADV_POPULATE_READ);
    else if (way == "willneed") ok = mapped(fd, size, 0, MADV_WILLNEED);
    else if (way == "readahead") ok = ::readahead(fd, 0, size) == 0 && mapped(fd, size, 0, -1);
    else if (way == "reads") ok = byReads(fd);
    ::close(fd);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "field_reader: %s failed on %s\n", way.c_str(), argv[2]);
        return 1;
    }
    std::printf("%s %.4f ms %.0f\n", way.c_str(), ms, largest);
    return 0;
}
