// The monitor's access check: token, Origin, the token file.
#include "access.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string makeToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

bool tokenMatches(std::string_view expected, std::string_view given) {
    if (expected.empty() || expected.size() != given.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differ = static_cast<unsigned char>(differ | (expected[i] ^ given[i]));
    return differ == 0;
}

// The page's own origin: plain, or https when a TLS proxy serves the page
// (as the README advises beyond loopback).
bool originAllowed(std::string_view origin, std::string_view host) {
    if (host.empty()) return false;
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (origin.substr(0, scheme.size()) == scheme && origin.substr(scheme.size()) == host) return true;
    return false;
}

bool writeTokenFile(const std::string& path, const std::string& token, std::string& error) {
    // A token file left by an earlier run is replaced, never written through.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = token + "\n";
    bool ok = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!ok) error = path + ": " + std::strerror(errno);
    if (close(fd) != 0 && ok) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(path.c_str());
    return ok;
}
