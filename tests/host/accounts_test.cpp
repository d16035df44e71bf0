// The account files as the door reads them without NSS: name and number of
// each well-formed entry, malformed lines passed over.
#include "host/accounts.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

TEST(Accounts, EntriesByNameAndNumberMalformedOnesPassedOver) {
    char path[] = "/tmp/zorva-accounts-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text =
        "root:x:0:0:root:/root:/bin/sh\n"
        ":x:5:5::/:\n"              // no name
        "short:x\n"                 // no third field
        "word:x:ten:1::/:\n"        // no number
        "sysop:x:1000:1000::/home/sysop:/bin/sh\n"
        "late:x:1001:1001::/:\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    std::vector<std::pair<std::string, unsigned long>> seen;
    const bool found = findAccountEntry(path, [&](const std::string& name, unsigned long id) {
        seen.emplace_back(name, id);
        return name == "sysop";
    });
    unlink(path);
    EXPECT_TRUE(found);
    const std::vector<std::pair<std::string, unsigned long>> expected{{"root", 0}, {"sysop", 1000}};
    EXPECT_EQ(seen, expected);   // and none read after the one taken
    EXPECT_FALSE(findAccountEntry("/nonexistent/passwd", [](const std::string&, unsigned long) { return true; }));
}
