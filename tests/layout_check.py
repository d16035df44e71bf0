#!/usr/bin/env python3
"""The floors of src/: a folder includes only folders on its own floor or
below, and only the host seam and the three device floors (the caller's
line, the sysop's terminal, the attach socket) include the operating
system's headers; the build's libraries take the floors in the
same order. Prints every include that breaks a rule."""
import os
import re
import sys

# Lowest first. A folder may include any folder listed before it.
FLOORS = ["host", "util", "keys", "line", "pc", "console", "attach", "history", "serial", "door",
          "output", "session", "chat", "app"]
# Includes that cross a floor upward on purpose, each with its reason in
# docs/ARCHITECTURE.md: the sysop keys that open the chats.
ALLOWED_UP = {("session/sysop_keys.cpp", "chat/line_chat.h"),
              ("session/sysop_keys.cpp", "chat/split_chat.h")}
# The floors that call the OS, as docs/ARCHITECTURE.md names them: the host
# seam and the three devices the door talks through. Every other floor
# reaches the OS through them.
OS_FLOORS = {"host", "line", "console", "attach"}
# SQLite belongs to the upload history alone.
SQLITE_HOME = "history"
OS_HEADER = re.compile(r"^(unistd|fcntl|poll|termios|dirent|signal|pthread|dlfcn|netdb|"
                       r"sys/.*|netinet/.*|arpa/.*|linux/.*)\.h$|^csignal$")


def allowed_up(path, target):
    return (path, target) in ALLOWED_UP


def check(src):
    rank = {name: i for i, name in enumerate(FLOORS)}
    faults = []
    used = set()
    for folder in FLOORS:
        for name in sorted(os.listdir(os.path.join(src, folder))):
            path = os.path.join(src, folder, name)
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    own = re.match(r'#include "([a-z_]+)/([^"]+)"', line)
                    system = re.match(r"#include <([^>]+)>", line)
                    where = f"{folder}/{name}:{number}"
                    target = f"{own.group(1)}/{own.group(2)}" if own else ""
                    if own and own.group(1) in rank and rank[own.group(1)] > rank[folder]:
                        if allowed_up(f"{folder}/{name}", target):
                            used.add((f"{folder}/{name}", target))
                        else:
                            faults.append(f"{where}: {folder}/ includes {own.group(1)}/, a higher floor")
                    if system and system.group(1) == "sqlite3.h" and folder != SQLITE_HOME:
                        faults.append(f"{where}: {folder}/ includes <sqlite3.h>, which only {SQLITE_HOME}/ may")
                    if system and folder not in OS_FLOORS and OS_HEADER.match(system.group(1)):
                        faults.append(f"{where}: {folder}/ includes the OS header <{system.group(1)}>")
    for path, target in sorted(ALLOWED_UP - used):
        faults.append(f"{path}: no longer includes {target}; take it off ALLOWED_UP and the document")
    return faults


def check_libraries(src):
    """The libraries of CMakeLists.txt, lowest first, hold the floors in order."""
    with open(os.path.join(src, "..", "CMakeLists.txt"), encoding="utf-8") as text:
        lists = re.findall(r"set\(ZORVA_(MACHINE|ATTACH|HISTORY|DOOR)_FLOORS ([a-z ]+)\)", text.read())
    named = dict(lists)
    built = " ".join(named.get(part, "") for part in ("MACHINE", "ATTACH", "HISTORY", "DOOR")).split()
    if built != FLOORS:
        return [f"CMakeLists.txt builds the floors {built}, the layout says {FLOORS}"]
    return []


if __name__ == "__main__":
    root = sys.argv[1] if len(sys.argv) > 1 else "src"
    found = check(root) + check_libraries(root)
    print("\n".join(found) if found else "every include keeps to its floor")
    sys.exit(1 if found else 0)
