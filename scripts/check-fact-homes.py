#!/usr/bin/env python3
"""Each fact a reader looks up lives in one document; every other one links there.

A fact's pattern in the prose of any document but its home fails the check. Exempt: fenced code
blocks (printed callers, which must test statuses, and .reg examples) and the changelog, whose
entries tell what changed rather than what holds. Usage: check-fact-homes.py ROOT [--self-test]
"""
import pathlib
import re
import sys
import tempfile

# (the fact, its pattern, the one document that states it)
FACTS = [
    ("the failure status 217", r"\b217\b", "docs/integrators.md"),
    ("the Event Log ids", r"\b(?:100[1-6]|2001)\b", "docs/administrators.md"),
    ("the machine policy's key", r"Policies\\Plomir", "docs/administrators.md"),
    ("the answer's 56 s", r"\b56 s\b", "docs/integrators.md"),
    ("the pause's 6 s", r"\b6 s\b", "docs/integrators.md"),
    ("the busy wait's 3 s", r"\b3 s\b", "docs/integrators.md"),
    ("the send's and the answer's 50 s", r"\b50 s\b", "docs/integrators.md"),
]

EXEMPT = {"CHANGELOG.md"}


def documents(root):
    found = [root / "README.md", root / "CONTRIBUTING.md", root / "packaging" / "README.txt"]
    found += sorted((root / "docs").glob("*.md"))
    return [path for path in found if path.exists()]


def prose_lines(text):
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def restatements(root):
    found = []
    for path in documents(root):
        name = path.relative_to(root).as_posix()
        if name in EXEMPT:
            continue
        for number, line in prose_lines(path.read_text(encoding="utf-8")):
            for fact, pattern, home in FACTS:
                if name != home and re.search(pattern, line):
                    found.append(f"{name}:{number}: {fact} belongs in {home}; link there")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        (root / "docs").mkdir()
        (root / "docs" / "integrators.md").write_text("The answer comes within 56 s.\n")
        (root / "README.md").write_text("```\nrem waits 56 s\n```\nSee the guide.\n")
        if restatements(root):
            return "a fact in its home or in a code block was refused"
        (root / "README.md").write_text("The relay waits 56 s for the answer.\n")
        if not restatements(root):
            return "a planted restatement passed"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    if "--self-test" in sys.argv:
        problem = self_test()
        if problem:
            print(f"check-fact-homes: {problem}", file=sys.stderr)
            return 1
    found = restatements(root)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        return 1
    print(f"check-fact-homes: {len(FACTS)} facts, each in its one home")
    return 0


if __name__ == "__main__":
    sys.exit(main())
