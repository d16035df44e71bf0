// Whole-file replacement for files that others read while we write them (a
// bulletin the BBS shows, a page a web server serves).
#pragma once

#include <string>

// An export (a bulletin, a page) or one of the board's own data files.
enum class ReplacedFile { exported, data };

// Writes bytes to a temporary file in the folder of path (a host path),
// flushes it to the disk and renames it over path, so a reader sees the old
// file or the new one, never a part. The new file belongs to whoever runs
// this and keeps a plain old file's permission bits without set-id and
// sticky (an export without world-write too); a new name, or a link at path
// (replaced, never followed), gets 0644 (an export) or 0666 (a data file)
// less the umask. On any failure the old file is untouched and the
// temporary is removed; termination signals wait until then. Result 0 or a
// DOS error number (3 for a missing folder).
int replaceFileWhole(const std::string& path, const std::string& bytes, ReplacedFile kind = ReplacedFile::exported);
