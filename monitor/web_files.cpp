// The page's file table.
#include "web_files.h"

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>

namespace {

// Made without allocating, so nothing before main can run out of memory.
std::array<WebFile, 6> files = {{
    {"/", "index.html", "text/html; charset=utf-8", {}},
    {"/monitor.js", "monitor.js", "text/javascript; charset=utf-8", {}},
    {"/monitor.css", "monitor.css", "text/css; charset=utf-8", {}},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8", {}},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8", {}},
    {"/favicon.svg", "favicon.svg", "image/svg+xml", {}},
}};

// A path that does not exist, or cannot be looked up, counts as no folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool loadWebFiles(const std::string& folder, std::string& error) {
    for (WebFile& file : files) {
        std::ifstream in(folder + "/" + file.name, std::ios::binary);
        if (!in) {
            error = "missing " + folder + "/" + file.name;
            // The first missing file ends the loading; bodies read before it stay in the table.
            return false;
        }
        file.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return true;
}

const WebFile* findWebFile(const std::string& path) {
    // Only an exact match counts, and the result points into the static table, so the caller must
    // not free it.
    for (const WebFile& file : files)
        if (path == file.url) return &file;
    return nullptr;
}

std::string webFolder(const std::string& executable) {
    const size_t slash = executable.rfind('/');
    // A name without a slash is taken as lying in the current folder.
    const std::string dir = slash == std::string::npos ? "." : executable.substr(0, slash);
    const std::string built = dir + "/monitor-web";
    if (isFolder(built)) return built;
    // For /usr/bin/zorva-monitor this is /usr/bin/../share/zorva-monitor. It is not checked here;
    // loadWebFiles reports what it cannot open there.
    return dir + "/../share/zorva-monitor";
}
