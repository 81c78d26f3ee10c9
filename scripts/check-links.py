#!/usr/bin/env python3
"""Checks that every relative link of the given Markdown files leads to a file that exists and,
with a #fragment, to one of its headings (as GitHub makes their anchors).
Usage: scripts/check-links.py FILE.md...   Exits 1 after listing every broken link."""
import pathlib
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^(```|~~~)")


def prose_lines(text):
    inside = False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
        elif not inside:
            yield line


def anchor(heading):
    words = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return words.replace(" ", "-")


def anchors(path):
    return {anchor(line.lstrip("#")) for line in prose_lines(path.read_text("utf-8"))
            if line.startswith("#")}


def broken_links(path):
    for line in prose_lines(path.read_text("utf-8")):
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue
            file_part, _, fragment = target.partition("#")
            linked = (path.parent / file_part).resolve() if file_part else path
            if not linked.is_file():
                yield f"{path}: {target}: no such file"
            elif fragment and fragment not in anchors(linked):
                yield f"{path}: {target}: no such heading"


def main(paths):
    problems = [p for name in paths for p in broken_links(pathlib.Path(name))]
    for problem in problems:
        print(f"check-links: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
