/*
 * Scans an account file line by line and offers its usable entries to a callback until one is
 * accepted.
 */
#include "host/accounts.h"

#include <cstdio>
#include <cstdlib>

bool findAccountEntry(const char* path, const std::function<bool(const std::string& name, unsigned long id)>& take) {
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        const std::string entry(line);
        const size_t first = entry.find(':');
        const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        const size_t third = second == std::string::npos ? second : entry.find(':', second + 1);
        if (third == std::string::npos || first == 0) continue;
        // In "ana:x:1000:100:" the colons stand at 3, 5 and 10, so four characters from 6 give
        // "1000".
        const std::string digits = entry.substr(second + 1, third - second - 1);
        char* end = nullptr;
        const unsigned long number = std::strtoul(digits.c_str(), &end, 10);
        // An empty field or one with trailing non-digits is passed over without calling take.
        if (!digits.empty() && *end == 0) found = take(entry.substr(0, first), number);
    }
    std::fclose(file);
    return found;
}
