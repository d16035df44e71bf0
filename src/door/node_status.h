/*
 * Publishes this node's status and activity for the BBS's other nodes.
 */
#pragma once
#include <cstdint>
#include <string>
void writeNodeStatus(uint8_t status, const std::string& activity);
