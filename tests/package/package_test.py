#!/usr/bin/env python3
"""The Debian package end to end: packs this build tree with cpack, unpacks
the package into a scratch root with dpkg-deb, runs the installed programs,
renders every installed man page with man, holds the zorvatop page to the
README's tables and to the door's own --help, and runs lintian through
packaging/lintian-report.

usage: package_test.py CPACK BUILD_DIR SOURCE_DIR VERSION
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=240, **kwargs)


def build_package(cpack, build_dir, work, version):
    result = run([cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", work])
    if not check(result.returncode == 0, "cpack failed:\n" + result.stdout + result.stderr):
        return None
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    deb = os.path.join(work, f"zorvatop_{version}_{arch}.deb")
    found = glob.glob(os.path.join(work, "*.deb"))
    check(found == [deb], f"package file: expected {deb}, found {found}")
    return deb if os.path.exists(deb) else None


def check_control(deb, version):
    for field, expected in (("Package", "zorvatop"), ("Version", version)):
        value = run(["dpkg-deb", "-f", deb, field]).stdout.strip()
        check(value == expected, f"control {field}: {value!r}, expected {expected!r}")


def check_programs(root, version):
    door = os.path.join(root, "usr/bin/zorvatop")
    result = run([door, "--help"])
    check(result.returncode == 0 and result.stdout.startswith("usage: zorvatop"),
          f"installed zorvatop --help: exit {result.returncode}, output {result.stdout[:200]!r} {result.stderr[:200]!r}")
    result = run([door, "--version"])
    check(result.stdout == f"zorvatop {version}\n", f"installed zorvatop --version printed {result.stdout!r}")
    result = run([os.path.join(root, "usr/bin/zorva-demoboard"), "--help"])
    check(result.returncode == 0 and "--dir" in result.stdout, f"installed zorva-demoboard --help: exit {result.returncode}")
    result = run([os.path.join(root, "usr/bin/zorva-demoboard"), "--version"])
    check(result.stdout == f"zorva-demoboard {version}\n", f"installed zorva-demoboard --version printed {result.stdout!r}")
    for name in ("copyright", "changelog.gz", "README.md"):
        check(os.path.isfile(os.path.join(root, "usr/share/doc/zorvatop", name)), f"/usr/share/doc/zorvatop/{name} missing")


def render(page):
    # Wide lines and no hyphenation, so words and options stay whole.
    env = dict(os.environ, MANWIDTH="1000", MANROFFOPT="-rHY=0", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", page], env=env)
    check(result.returncode == 0 and not result.stderr.strip(),
          f"man -l {page}: exit {result.returncode}, messages:\n{result.stderr}")
    return result.stdout


def rendered_pages(root):
    """Every program in /usr/bin has a section-1 page; every page renders."""
    pages = {}
    for program in sorted(os.listdir(os.path.join(root, "usr/bin"))):
        page = os.path.join(root, "usr/share/man/man1", program + ".1.gz")
        if check(os.path.isfile(page), f"{program} has no man page (man/{program}.1.in)"):
            text = render(page)
            check(re.search(r"^NAME\n\s+" + re.escape(program) + r" - ", text, re.M),
                  f"{program}.1: NAME does not name {program}")
            pages[program] = text
    return pages


def section(text, title):
    match = re.search(r"^" + re.escape(title) + r"\n(.*?)(?=^\S|\Z)", text, re.M | re.S)
    return match.group(1) if match else ""


def readme_table(readme, heading):
    """First cells of the first table under a README heading."""
    body = re.search(r"^#+ " + re.escape(heading) + r"\n(.*?)(?=^#|\Z)", readme, re.M | re.S)
    if not check(body, f"README has no section {heading!r}"):
        return []
    cells = [line.split("|")[1].strip() for line in body.group(1).splitlines() if line.startswith("|")]
    return [cell.strip("`") for cell in cells[2:]]


def help_block(text, title):
    block = re.search(r"^" + title + r":\n((?:  .*\n?)+)", text, re.M)
    return block.group(1) if block else ""


def check_door_page(page, readme, door_help):
    """The zorvatop page says what the README and --help say."""
    environment = section(page, "ENVIRONMENT")
    names = set(readme_table(readme, "Environment"))
    names |= set(re.findall(r"^  (\S+)", help_block(door_help, "environment"), re.M))
    check(names, "no environment variables found in the README and --help")
    for name in sorted(names):
        stem = re.sub(r"<.*?>", "", name)
        check(re.search(r"^\s+" + re.escape(stem), environment, re.M), f"man zorvatop: environment variable {name} missing")
    exits = section(page, "EXIT STATUS")
    for code in readme_table(readme, "Exit codes"):
        check(re.search(r"^\s+" + re.escape(code) + r"\s", exits, re.M), f"man zorvatop: exit code {code} missing")
    keys = section(page, "SYSOP KEYS")
    for cell in readme_table(readme, "The sysop's console"):
        for key in re.split(r"\s*(?:/|,|…)\s*", cell):
            check(re.search(r"(?<![\w-])" + re.escape(key) + r"(?![\w-])", keys), f"man zorvatop: sysop key {key} missing")
    commands = help_block(door_help, "commands")
    check(commands, "zorvatop --help lists no commands")
    for line in commands.splitlines():
        usage = re.split(r"\s{2,}", line.strip())[0].removeprefix("zorvatop")
        for word in re.findall(r"-{0,2}[a-z][a-z0-9-]*", usage):
            check(re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", page), f"man zorvatop: {word} (from --help) missing")


def check_demoboard_page(page, root):
    synopsis = run([os.path.join(root, "usr/bin/zorva-demoboard"), "--help"]).stdout
    options = set(re.findall(r"--[a-z-]+", synopsis))
    check(options, "zorva-demoboard --help lists no options")
    described = section(page, "OPTIONS")
    for option in sorted(options):
        check(re.search(r"^\s+" + re.escape(option) + r"\b", described, re.M), f"man zorva-demoboard: option {option} missing")


def check_lintian(deb, source_dir):
    """No error or warning; every hint left and every override with its
    reason (packaging/lintian-report). The suite runs in builds of any kind
    (a sanitizer's door is not static), so an override the release build
    needs may go unused here."""
    result = run([os.path.join(source_dir, "packaging/lintian-report"), "--any-build", deb])
    print(result.stdout, end="")
    check(result.returncode == 0, "lintian leaves hints to mend:\n" + result.stdout + result.stderr)


def main():
    cpack, build_dir, source_dir, version = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="zorva-package-") as work:
        deb = build_package(cpack, build_dir, work, version)
        if deb:
            check_control(deb, version)
            root = os.path.join(work, "root")
            extracted = run(["dpkg-deb", "-x", deb, root])
            if check(extracted.returncode == 0, "dpkg-deb -x failed: " + extracted.stderr):
                check_programs(root, version)
                pages = rendered_pages(root)
                with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as file:
                    readme = file.read()
                door_help = run([os.path.join(root, "usr/bin/zorvatop"), "--help"]).stdout
                if "zorvatop" in pages:
                    check_door_page(pages["zorvatop"], readme, door_help)
                if "zorva-demoboard" in pages:
                    check_demoboard_page(pages["zorva-demoboard"], root)
            check_lintian(deb, source_dir)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
