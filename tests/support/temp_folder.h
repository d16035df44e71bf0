// A fresh folder for one test, removed with all it holds when the test is
// done. Under /tmp whatever TMPDIR says: a socket's path in it must fit the
// 108 bytes a Unix socket address holds.
#pragma once

#include <string>

struct TempFolder {
    explicit TempFolder(const char* stem);   // /tmp/<stem>-XXXXXX
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};
