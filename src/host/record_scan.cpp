#include "host/record_scan.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

namespace {

constexpr std::align_val_t bufferAlignment{64};
constexpr uint64_t hugeBytes = 2u << 20;

// The mapped window the SIGBUS handler may mend, and the lowest page it
// mended (0: none). Lock-free atomics, so the handler may read and write them.
std::atomic<uintptr_t> guardedStart{0};
std::atomic<uintptr_t> guardedEnd{0};
std::atomic<uintptr_t> cutAt{0};
static_assert(std::atomic<uintptr_t>::is_always_lock_free);
uintptr_t pageBytes = 4096;
struct sigaction previousBusAction;

// A page of the window that the file no longer reaches (it was cut after the
// window was mapped) faults with SIGBUS. Zero pages take the place of it and
// of the rest of the window, and the access is repeated. Any other SIGBUS
// gets back the action it had before the pass, which the repeated access
// then meets.
void onBusError(int, siginfo_t* info, void*) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t start = guardedStart.load(std::memory_order_relaxed);
    const uintptr_t end = guardedEnd.load(std::memory_order_relaxed);
    if (info->si_code == BUS_ADRERR && start != 0 && at >= start && at < end) {
        const uintptr_t page = at & ~(pageBytes - 1);
        void* mended = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (mended != MAP_FAILED) {
            const uintptr_t cut = cutAt.load(std::memory_order_relaxed);
            if (cut == 0 || page < cut) cutAt.store(page, std::memory_order_relaxed);
            return;
        }
    }
    ::sigaction(SIGBUS, &previousBusAction, nullptr);
}

void guard(RecordScan& scan) {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    scan.guarded = ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

void unguard(RecordScan& scan) {
    if (!scan.guarded) return;
    ::sigaction(SIGBUS, &previousBusAction, nullptr);
    scan.guarded = false;
}

// Behind the pass the window's range goes back to the reservation, which
// drops its pages from the door's resident set and keeps the range ours.
void releaseWindow(RecordScan& scan) {
    if (scan.mapBase != nullptr) {
        guardedStart.store(0, std::memory_order_relaxed);
        guardedEnd.store(0, std::memory_order_relaxed);
        ::mmap(scan.mapBase, scan.mapLength, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE,
               -1, 0);
        scan.mapBase = nullptr;
        scan.mapLength = 0;
    }
    scan.records = nullptr;
    scan.windowCount = 0;
}

// An address range for the windows, aligned to 2 MB with room for a window
// at any offset within that alignment.
bool reserve(RecordScan& scan) {
    const size_t length = scan.windowRecords * scan.file.recordSize + scan.file.recordSize + 2 * hugeBytes +
                          pageBytes;
    void* range = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return false;
    scan.reserved = range;
    scan.reservedLength = length;
    return true;
}

void unreserve(RecordScan& scan) {
    if (scan.reserved == nullptr) return;
    ::munmap(scan.reserved, scan.reservedLength);
    scan.reserved = nullptr;
    scan.reservedLength = 0;
}

size_t recordsPer(size_t windowBytes, size_t recordSize) {
    return std::max<size_t>(1, windowBytes / recordSize);
}

// Reads at the window's offset, whatever the descriptor's position, until
// the window is full or the file ends; whole records only.
int readWindow(RecordScan& scan) {
    const size_t recordSize = scan.file.recordSize;
    const size_t want = scan.windowRecords * recordSize;
    if (scan.buffer == nullptr) scan.buffer = static_cast<uint8_t*>(::operator new(want, bufferAlignment));
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::pread(scan.file.fd, scan.buffer + got, want - got,
                            static_cast<off_t>(scan.windowOffset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return dosErrorFromErrno(errno);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    scan.records = scan.buffer;
    scan.windowCount = got / recordSize;
    return dosOk;
}

// What cannot be mapped (not a regular file, a file system without
// mappings, no address space left) is read from here on; a small file in
// windows of its own size.
int readFromHere(RecordScan& scan, uint64_t fileBytes = scanReadBytes) {
    unguard(scan);
    unreserve(scan);
    scan.by = ScanBy::reading;
    scan.windowRecords = recordsPer(static_cast<size_t>(std::min<uint64_t>(fileBytes, scanReadBytes)),
                                    scan.file.recordSize);
    return readWindow(scan);
}

// How many records the window at windowOffset takes: the window ends on a
// 2 MB boundary of the file where one falls within a record of its size.
size_t windowRecordsAt(const RecordScan& scan) {
    const size_t recordSize = scan.file.recordSize;
    const uint64_t from = scan.windowOffset;
    const uint64_t boundary = (from + scan.windowRecords * recordSize + recordSize) & ~(hugeBytes - 1);
    if (boundary < from + recordSize) return scan.windowRecords;
    return static_cast<size_t>((boundary - from) / recordSize);
}

int mapWindow(RecordScan& scan) {
    struct stat st;
    if (::fstat(scan.file.fd, &st) != 0) return dosErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return readFromHere(scan);
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // A file that one read takes whole costs fewer calls read than mapped.
    if (scan.reserved == nullptr && scan.readSmall && size <= scanReadBytes) return readFromHere(scan, size);
    if (!scan.guarded) guard(scan);
    if (scan.reserved == nullptr && !reserve(scan)) return readFromHere(scan);
    const size_t recordSize = scan.file.recordSize;
    if (size <= scan.windowOffset) return dosOk;
    const size_t count = static_cast<size_t>(
        std::min<uint64_t>((size - scan.windowOffset) / recordSize, windowRecordsAt(scan)));
    if (count == 0) return dosOk;
    const uint64_t start = scan.windowOffset & ~static_cast<uint64_t>(pageBytes - 1);
    const size_t lead = static_cast<size_t>(scan.windowOffset - start);
    const size_t length = lead + count * recordSize;
    // The window lies at the same place within 2 MB as in the file.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(scan.reserved) + hugeBytes - 1) & ~(hugeBytes - 1);
    void* at = reinterpret_cast<void*>(aligned + static_cast<uintptr_t>(start & (hugeBytes - 1)));
    void* base = ::mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, scan.file.fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) return readFromHere(scan);
    ::madvise(base, length, MADV_SEQUENTIAL);
    ::madvise(base, length, MADV_HUGEPAGE);
    cutAt.store(0, std::memory_order_relaxed);
    guardedStart.store(reinterpret_cast<uintptr_t>(base), std::memory_order_relaxed);
    guardedEnd.store(reinterpret_cast<uintptr_t>(base) + length, std::memory_order_relaxed);
    scan.mapBase = base;
    scan.mapLength = length;
    scan.records = static_cast<const uint8_t*>(base) + lead;
    scan.windowCount = count;
    return dosOk;
}

}  // namespace

void recordScanBegin(RecordScan& scan, RecordFile& file, ScanBy by, size_t windowBytes) {
    scan = RecordScan{};
    scan.file = file;
    file.fd = -1;
    scan.by = by;
    if (scan.file.recordSize == 0) return;
    scan.readSmall = windowBytes == 0;
    if (windowBytes == 0) windowBytes = by == ScanBy::mapping ? scanMapBytes : scanReadBytes;
    scan.windowRecords = recordsPer(windowBytes, scan.file.recordSize);
    if (by == ScanBy::mapping) {
        long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) pageBytes = static_cast<uintptr_t>(page);
    }
}

int recordScanNext(RecordScan& scan, const uint8_t*& records, size_t& count) {
    records = nullptr;
    count = 0;
    releaseWindow(scan);
    if (scan.file.fd < 0) return dosFileNotOpen;
    if (scan.windowRecords == 0) return dosOk;
    scan.windowOffset = scan.nextOffset;
    int error = scan.by == ScanBy::mapping ? mapWindow(scan) : readWindow(scan);
    if (error != dosOk) return error;
    scan.nextOffset = scan.windowOffset + scan.windowCount * scan.file.recordSize;
    records = scan.records;
    count = scan.windowCount;
    return dosOk;
}

size_t recordScanKept(RecordScan& scan) {
    if (scan.mapBase == nullptr) return scan.windowCount;
    const size_t recordSize = scan.file.recordSize;
    size_t kept = scan.windowCount;
    const uintptr_t first = reinterpret_cast<uintptr_t>(scan.records);
    const uintptr_t cut = cutAt.load(std::memory_order_relaxed);
    if (cut != 0) kept = std::min<size_t>(kept, cut > first ? (cut - first) / recordSize : 0);
    struct stat st;
    if (::fstat(scan.file.fd, &st) == 0) {
        const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        const uint64_t whole = size > scan.windowOffset ? (size - scan.windowOffset) / recordSize : 0;
        kept = static_cast<size_t>(std::min<uint64_t>(kept, whole));
    }
    scan.windowCount = kept;
    scan.nextOffset = scan.windowOffset + kept * recordSize;
    return kept;
}

int recordScanEnd(RecordScan& scan) {
    releaseWindow(scan);
    unguard(scan);
    unreserve(scan);
    if (scan.buffer != nullptr) {
        ::operator delete(scan.buffer, bufferAlignment);
        scan.buffer = nullptr;
    }
    return recordClose(scan.file);
}
