// The sysop's tools outside a node: `zorvatop attach` (a terminal joined to
// a running node's local screen and keys) and `zorvatop who` (the board's
// running nodes). Each returns the process's exit code.
#pragma once

#include "attach/attach_place.h"

// Joins node on the sysop's terminal until Ctrl-] or the node's end.
int attachToNode(const AttachPlace& place, int node, bool readOnly);
// One line per running node; json: one JSON array for scripts.
int listNodes(const AttachPlace& place, bool json);
