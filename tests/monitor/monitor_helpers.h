// A private temporary folder for each monitor test that touches files.
#pragma once

#include <string>

#include <gtest/gtest.h>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir_;
};
