// A fresh door with the fake clock and a scripted line on one COM port,
// both emulated devices at power-on.
#pragma once

#include <gtest/gtest.h>

#include "testing/scripted_line.h"

class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Puts the scripted line on COM<n> (COM1 unless told).
    void attach(int comPort = 1);
    uint64_t now() const;
    uint64_t elapsed() const { return now() - start; }

    ScriptedLine line;
    uint64_t start = 0;
};
