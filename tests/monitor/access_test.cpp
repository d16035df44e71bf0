// The monitor's access check: token, Origin, token file.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "access.h"
#include "monitor/monitor_helpers.h"

namespace {

// The two calls run in one process, so a generator that started from the same state on each call
// would fail the last check. Only lower-case digits pass; an "A" would be found by
// find_first_not_of.
TEST(MonitorToken, IsSixtyFourHexDigitsAndNewEachTime) {
    const std::string a = makeToken();
    const std::string b = makeToken();
    ASSERT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

struct MatchCase {
    const char* name;
    const char* expected;
    const char* given;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MatchCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const MatchCase& row, std::ostream* os) { *os << row.name; }
// The near misses each catch a shortcut: comparing only the length of the given text would accept
// "abc12", and comparing only the length of the expected one would accept "abc1234". In the last
// row the two strings are equal and still must not match, so an unset token lets nobody in.
const MatchCase kMatchCases[] = {
    {"same", "abc123", "abc123", true},
    {"last_digit_differs", "abc123", "abc124", false},
    {"prefix_only", "abc123", "abc12", false},
    {"longer", "abc123", "abc1234", false},
    {"nothing_given", "abc123", "", false},
    {"no_token_set_matches_nothing", "", "", false},
};
class TokenMatch : public ::testing::TestWithParam<MatchCase> {};
TEST_P(TokenMatch, ComparesWholeTokens) {
    EXPECT_EQ(tokenMatches(GetParam().expected, GetParam().given), GetParam().matches);
}
// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TokenMatch, ::testing::ValuesIn(kMatchCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct OriginCase {
    const char* name;
    const char* origin;
    const char* host;
    bool allowed;
};

void PrintTo(const OriginCase& row, std::ostream* os) { *os << row.name; }
const OriginCase kOriginCases[] = {
    {"own_page", "http://127.0.0.1:8023", "127.0.0.1:8023", true},
    {"tunnel_name", "http://localhost:9000", "localhost:9000", true},
    {"behind_a_tls_proxy", "https://bbs.example", "bbs.example", true},
    {"tls_other_site", "https://evil.example", "bbs.example", false},
    {"other_site", "http://evil.example", "127.0.0.1:8023", false},
    {"other_port", "http://127.0.0.1:8024", "127.0.0.1:8023", false},
    {"prefix_of_host", "http://127.0.0.1:80", "127.0.0.1:8023", false},
    {"opaque_origin", "null", "127.0.0.1:8023", false},
    {"no_origin", "", "127.0.0.1:8023", false},
    {"no_host", "http://", "", false},
};
class Origin : public ::testing::TestWithParam<OriginCase> {};
TEST_P(Origin, OnlyTheMonitorsOwnPage) {
    EXPECT_EQ(originAllowed(GetParam().origin, GetParam().host), GetParam().allowed);
}
INSTANTIATE_TEST_SUITE_P(Cases, Origin, ::testing::ValuesIn(kOriginCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using TokenFile = TempFolderTest;

TEST_F(TokenFile, PrivateAndNeverWrittenThroughALink) {
    const std::string victim = dir_ + "/victim";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the token is written.
    std::ofstream(victim) << "keep";
    const std::string path = dir_ + "/monitor-8023.token";
    // The link sits exactly where the token goes. A plain open for writing would follow it and
    // overwrite the victim.
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    std::string error;
    ASSERT_TRUE(writeTokenFile(path, "abc", error)) << error;
    struct stat st {};
    // lstat looks at the entry itself. stat would follow a link left in place and report the
    // victim, a regular file, so the next check would pass wrongly.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fileText(path), "abc\n");
    EXPECT_EQ(fileText(victim), "keep");
}

TEST_F(TokenFile, UnwritableFolderIsAnError) {
    std::string error;
    // The parent folder doesn't exist, so this fails for root too, whom permission bits would not
    // stop.
    EXPECT_FALSE(writeTokenFile(dir_ + "/no/such/folder/t", "abc", error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos);
}

}  // namespace
