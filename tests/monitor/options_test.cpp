// zorva-monitor's --listen.
#include <string>

#include <gtest/gtest.h>

#include "options.h"

namespace {

struct ListenCase {
    const char* name;
    const char* text;
    bool valid;
    const char* address;
    int port;
    bool loopback;
};

void PrintTo(const ListenCase& row, std::ostream* os) { *os << row.name; }

const ListenCase kListenCases[] = {
    {"loopback", "127.0.0.1:8023", true, "127.0.0.1", 8023, true},
    {"any_free_port", "127.0.0.1:0", true, "127.0.0.1", 0, true},
    {"other_loopback", "127.1.2.3:80", true, "127.1.2.3", 80, true},
    {"localhost", "localhost:9000", true, "127.0.0.1", 9000, true},
    {"lan_address", "192.168.1.5:8023", true, "192.168.1.5", 8023, false},
    {"every_interface", "*:8023", true, "", 8023, false},
    {"ipv6_loopback", "[::1]:8023", true, "::1", 8023, true},
    {"ipv6_any", "[::]:8023", true, "::", 8023, false},
    {"no_port", "127.0.0.1", false, "", 0, false},
    {"empty_port", "127.0.0.1:", false, "", 0, false},
    {"port_too_big", "127.0.0.1:65536", false, "", 0, false},
    {"port_not_number", "127.0.0.1:80a", false, "", 0, false},
    {"host_name", "example.com:80", false, "", 0, false},
    {"ipv6_without_brackets", "::1:8023", false, "", 0, false},
};

class Listen : public ::testing::TestWithParam<ListenCase> {};
TEST_P(Listen, AddressAndPort) {
    MonitorOptions options;
    ASSERT_EQ(parseListen(GetParam().text, options), GetParam().valid);
    // After a refused text, what the options hold is not checked, so callers should rely on the
    // result alone.
    if (!GetParam().valid) return;
    EXPECT_EQ(options.address, GetParam().address);
    EXPECT_EQ(options.port, GetParam().port);
    EXPECT_EQ(options.loopback, GetParam().loopback);
}
INSTANTIATE_TEST_SUITE_P(Cases, Listen, ::testing::ValuesIn(kListenCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MonitorOptionsLine, DefaultIsLoopbackAndWrongWordsAreErrors) {
    // The words are arrays because argv holds pointers to writable characters, which a string
    // literal doesn't convert to.
    char program[] = "zorva-monitor";
    char* none[] = {program};
    // A count of 1 is the program name alone, so what comes back are the defaults.
    const MonitorOptions plain = parseMonitorOptions(1, none);
    EXPECT_EQ(plain.address, "127.0.0.1");
    EXPECT_EQ(plain.port, 8023);
    EXPECT_TRUE(plain.loopback);
    char listen[] = "--listen";
    // Here --listen is the last word, with no value after it. That must be reported, not read past
    // the end of the array.
    char* dangling[] = {program, listen};
    EXPECT_FALSE(parseMonitorOptions(2, dangling).error.empty());
    // An unknown word has to be an error. If it were skipped, a misspelt option would quietly
    // leave the monitor on its default address.
    char wrong[] = "--lisen";
    char* typo[] = {program, wrong};
    EXPECT_FALSE(parseMonitorOptions(2, typo).error.empty());
}

}  // namespace
