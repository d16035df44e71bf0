#include "fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "door/state.h"
#include "door/string_table.h"
#include "testing/fake_clock.h"
#include "pc/text_screen.h"
#include "session/session_hooks.h"

namespace {

namespace fs = std::filesystem;

struct TreeOwner {
    std::string root;
    ~TreeOwner() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
};

TreeOwner& owner() {
    static TreeOwner tree;
    return tree;
}

// The fake clock with a limit: an input that keeps the door waiting for an
// hour of simulated time (a chat that nobody ends, keys that never come) is
// cut short there as if the process had ended, so the fuzzer moves on.
class FuzzClock : public FakeClock {
public:
    void sleepMs(uint32_t ms) override {
        FakeClock::sleepMs(ms);
        if (sleptMs() - sleptAtStart > limitMs) throw ProcessEnd{-2};
    }
    void setLimit(uint64_t ms) { limitMs = ms; }
    void restart() {
        *static_cast<FakeClock*>(this) = FakeClock{};
        sleptAtStart = sleptMs();
    }

private:
    uint64_t limitMs = 3600u * 1000u;
    uint64_t sleptAtStart = 0;
};

FuzzClock& theClock() {
    static FuzzClock clock;
    return clock;
}

// libFuzzer may leave without running destructors (a crash, -runs): trees
// of processes that are gone are removed when the next target starts.
void removeStaleTrees(const std::string& tmp) {
    std::error_code ignored;
    const std::string prefix = "zorva-fuzz-";
    for (const auto& entry : fs::directory_iterator(tmp, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const int pid = std::atoi(name.c_str() + prefix.size());
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
    }
}

constexpr int maxDescriptor = 1024;

// Descriptors open before the first input (libFuzzer's own, the standard
// ones): the door's files are any others.
const std::vector<bool>& descriptorsAtStart() {
    static const std::vector<bool> open = [] {
        std::vector<bool> result(maxDescriptor, false);
        for (int fd = 0; fd < maxDescriptor; ++fd) result[fd] = ::fcntl(fd, F_GETFD) != -1;
        return result;
    }();
    return open;
}

}  // namespace

FakeClock& fuzzClock() { return theClock(); }

const std::string& fuzzRoot() {
    TreeOwner& tree = owner();
    if (tree.root.empty()) {
        const char* env = std::getenv("TMPDIR");
        const std::string tmp = env && *env ? env : "/tmp";
        removeStaleTrees(tmp);
        std::string pattern = tmp + "/zorva-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        tree.root = pattern;
        setenv("TOLVAR", tree.root.c_str(), 1);
    }
    return tree.root;
}

void writeFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
    fs::path path = fs::path(fuzzRoot()) / name;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writeFuzzFile(const std::string& name, const std::string& bytes) {
    writeFuzzFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void clearFuzzTree() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fuzzRoot(), ignored)) {
        fs::remove_all(entry.path(), ignored);
    }
}

void resetFuzzDoor() {
    (void)descriptorsAtStart();
    resetDoorState();
    installSessionHooks();
    theClock().restart();
    installClock(&theClock());
    resetTextScreen();
    const std::string& root = fuzzRoot();
    startup.nodeNumber = 1;
    doorConfig.systemPath = root;
    doorConfig.dataPath = root;
    doorConfig.conferencePath = root;
    doorConfig.logPath = root;
    for (auto& dir : doorConfig.languageTextDir) dir = root;
    dropFile.dropNodeNumber = 1;
    dropFile.language = 1;
}

void setFuzzTimeLimit(uint64_t ms) { theClock().setLimit(ms); }

Selector splitSelector(const uint8_t* data, size_t size) {
    Selector s;
    if (size == 0) return s;
    s.choice = data[0];
    s.data = data + 1;
    s.size = size - 1;
    return s;
}

void setFuzzStringEntry(int index, const std::string& text) {
    if (stringTable.blocks[0] == nullptr) allocateStringTable();
    static constexpr int firstOfBlock[5] = {1, 51, 100, 151, 201};
    for (int b = 0; b < 4; ++b) {
        if (index < firstOfBlock[b] || index >= firstOfBlock[b + 1]) continue;
        uint8_t* slot = stringTable.blocks[b] + static_cast<size_t>(index - firstOfBlock[b]) * 256;
        size_t length = text.size() < 255 ? text.size() : 255;
        slot[0] = static_cast<uint8_t>(length);
        for (size_t i = 0; i < length; ++i) slot[1 + i] = static_cast<uint8_t>(text[i]);
    }
}

void setFuzzWindow(int rows) {
    textMode3(rows);
    setWindow(1, 3, screenColumns, rows);
}

void removeSessionFiles() {
    std::error_code ignored;
    for (const char* name : {"NODE.1", "LOG1.TXT", "TOLCAP.1"}) {
        fs::remove(fs::path(fuzzRoot()) / name, ignored);
    }
}

void checkOpenFiles(bool processEnded) {
    const std::vector<bool>& before = descriptorsAtStart();
    const std::string& root = fuzzRoot();
    // A file the door opens takes the lowest free number, so its files sit
    // among the first free numbers: a run of closed ones ends the search.
    int closedInARow = 0;
    for (int fd = 0; fd < maxDescriptor && closedInARow < 16; ++fd) {
        if (before[fd]) continue;
        if (::fcntl(fd, F_GETFD) == -1) {
            ++closedInARow;
            continue;
        }
        closedInARow = 0;
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length < 0) continue;
        target[length] = 0;
        if (std::string(target).compare(0, root.size(), root) != 0) continue;
        // The capture file stays open for as long as capture is on.
        const bool captureFile = capture.open && fd == capture.file.fd;
        if (!processEnded && !captureFile) {
            std::fprintf(stderr, "the door left %s open\n", target);
            std::abort();
        }
        ::close(fd);
    }
}
