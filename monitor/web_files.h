// The page's files, read once at start from the folder installed beside
// the monitor; requests are answered from this table only, so no part of
// a URL ever names a file. They are public: what the nodes show comes only
// over the page's WebSocket, after the token.
#pragma once

#include <string>
#include <vector>

struct WebFile {
    const char* url;
    const char* name;
    const char* type;
    std::string body;
};

// Reads every file from `folder`; false with `error` naming a missing one.
bool loadWebFiles(const std::string& folder, std::string& error);
// The file for a URL path (without the query), or null.
const WebFile* findWebFile(const std::string& path);
// Where the files are: beside the binary in a build tree, share/ when installed.
std::string webFolder(const std::string& executable);
