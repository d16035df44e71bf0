// Scanning the attach folder.
#include "node_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "attach/attach_place.h"

// Turns the attach folder into a snapshot of node sockets sorted by number, then walks two
// snapshots side by side to find which nodes came and went. The walk relies on that order, which
// readdir does not give.
std::vector<NodeSocket> scanNodeSockets(const std::string& folder) {
    std::vector<NodeSocket> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        const int node = socketNodeNumber(entry->d_name);
        if (node == 0) continue;
        std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        // lstat does not follow links, so a symlink to a socket is skipped, as is an entry gone
        // since readdir.
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        found.push_back({node, std::move(path), static_cast<uint64_t>(st.st_ino)});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const NodeSocket& a, const NodeSocket& b) { return a.node < b.node; });
    return found;
}

NodeChanges compareNodes(const std::vector<NodeSocket>& before, const std::vector<NodeSocket>& now) {
    NodeChanges changes;
    size_t i = 0, j = 0;
    while (i < before.size() || j < now.size()) {
        // With before 1, 3 and now 2, 3: node 1 ends, 2 starts, then the 3s meet below.
        if (j == now.size() || (i < before.size() && before[i].node < now[j].node)) {
            changes.ended.push_back(before[i++].node);
        } else if (i == before.size() || now[j].node < before[i].node) {
            changes.started.push_back(now[j++]);
        } else {
            // A replaced node goes in both lists; scanNodes handles ended first, so the old views
            // drop before new ones open.
            if (before[i].inode != now[j].inode) {
                changes.ended.push_back(before[i].node);
                changes.started.push_back(now[j]);
            }
            ++i;
            ++j;
        }
    }
    return changes;
}
