// The monitor's command line.
#pragma once

#include <string>

struct MonitorOptions {
    std::string address = "127.0.0.1";   // numeric IPv4 or IPv6, or "" for every interface
    int port = 8023;                     // 0: any free port, printed at start
    bool loopback = true;
    bool help = false;
    bool version = false;
    std::string error;                   // a wrong command line: what was wrong
};

MonitorOptions parseMonitorOptions(int argc, char** argv);

// "ADDR:PORT" with ADDR a numeric IPv4 address, [IPv6], localhost or *.
bool parseListen(const std::string& text, MonitorOptions& options);

extern const char kMonitorUsage[];
