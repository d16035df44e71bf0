// The board's running nodes as the monitor sees them: the node<N>.sock
// entries of the attach folder, compared scan to scan. A socket that was
// replaced (a new node on the same number) counts as an end and a start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NodeSocket {
    int node = 0;
    std::string path;
    uint64_t inode = 0;
};

// Every node socket in `folder`, ordered by node number; empty when the
// folder does not exist.
std::vector<NodeSocket> scanNodeSockets(const std::string& folder);

struct NodeChanges {
    std::vector<NodeSocket> started;
    std::vector<int> ended;
};

// What changed between two scans (both ordered by node number).
NodeChanges compareNodes(const std::vector<NodeSocket>& before, const std::vector<NodeSocket>& now);
