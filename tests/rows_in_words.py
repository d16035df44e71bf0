#!/usr/bin/env python3
"""Lists every test of the given GoogleTest binaries and fails on a
parameterised row that prints its parameter as raw bytes (a case type
without PrintTo)."""
import re
import subprocess
import sys

BYTES = re.compile(r"GetParam\(\) = \d+-byte object <")


def main(binaries):
    faults = []
    for binary in binaries:
        listing = subprocess.run([binary, "--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
        suite = ""
        for line in listing.splitlines():
            if not line.startswith(" "):
                suite = line.split("#")[0].strip()
            elif BYTES.search(line):
                faults.append(f"{binary}: {suite}{line.split('#')[0].strip()} prints its row as bytes")
    print("\n".join(faults) if faults else "every parameterised row prints in words")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
