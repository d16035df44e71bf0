// Whole-file replacement for files that others read while we write them (a
// bulletin the BBS shows, a page a web server serves).
#pragma once

#include <string>

// Writes bytes to a temporary file in the folder of path (a host path),
// flushes it to the disk and renames it over path, so a reader sees the old
// file or the new one, never a part. The new file belongs to whoever runs
// this and keeps a plain old file's permission bits without set-id, sticky
// and world-write; a new name, or a link at path (replaced, never followed),
// gets 0644 less the umask. On any failure the
// old file is untouched and the temporary is removed; termination signals
// wait until then. Result 0 or a DOS error number (3 for a missing folder).
int replaceFileWhole(const std::string& path, const std::string& bytes);
