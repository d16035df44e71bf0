#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "door/state.h"
#include "platform/testing/fake_clock.h"
#include "platform/text_screen.h"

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

}  // namespace

const std::string& fuzzRoot() {
    TreeOwner& tree = owner();
    if (tree.root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorva-fuzz-XXXXXX";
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
    resetDoorState();
    installFakeClock();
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

Selector splitSelector(const uint8_t* data, size_t size) {
    Selector s;
    if (size == 0) return s;
    s.choice = data[0];
    s.data = data + 1;
    s.size = size - 1;
    return s;
}
