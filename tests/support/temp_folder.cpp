/*
 * Ties a folder's life to an object: mkdtemp completes path in place, and the destructor ignores
 * removal errors.
 */
#include "support/temp_folder.h"

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

TempFolder::TempFolder(const char* stem) : path("/tmp/" + std::string(stem) + "-XXXXXX") {
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
