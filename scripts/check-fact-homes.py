#!/usr/bin/env python3
"""Each fact a reader looks up lives in one document; every other one links there. The documents
stay within their word budgets, so that a reader finishes them.

A fact's pattern in the prose of any document but its home fails the check. Exempt: fenced code
blocks (printed callers, which must test statuses, and .reg examples), README.txt's indented
first run, and the changelog, whose entries tell what changed rather than what holds.
Usage: check-fact-homes.py ROOT [--self-test]
"""
import pathlib
import re
import sys
import tempfile

INTEGRATORS = "docs/integrators.md"
ADMINISTRATORS = "docs/administrators.md"
SUPPORT = "docs/support.md"
PLATFORMS = "docs/platforms.md"

# (the fact, its pattern, the one document that states it)
FACTS = [
    ("the failure status 217", r"\b217\b", INTEGRATORS),
    ("the crash statuses", r"0xC000037[4]|0xC0000409", INTEGRATORS),
    ("the outcome statuses", r"\b10 to 15\b", INTEGRATORS),
    ("the log messages", r" - (?:DADOS INSUF|ARQUIVO DE COMANDOS|SEM CONEXAO|SEM RESPOSTA)", SUPPORT),
    ("the answer's 56 s", r"\b56 s\b", INTEGRATORS),
    ("the pause's 6 s", r"\b6 s\b", INTEGRATORS),
    ("the busy wait's 3 s", r"\b3 s\b", INTEGRATORS),
    ("the send's and the answer's 50 s", r"\b50 s\b", INTEGRATORS),
    ("the 256 MiB limit", r"\b256 MiB\b", INTEGRATORS),
    ("the connect bound's range", r"\b1(?:–| to )120\b", INTEGRATORS),
    ("the caller's 120 s wait", r"\b120 s\b", INTEGRATORS),
    ("the layouts' folders", r"Gavrusel\\Server|Orbelanta\\Utilitarios", INTEGRATORS),
    ("the Event Log ids", r"\b(?:100[1-6]|2001)\b", ADMINISTRATORS),
    ("the machine policy's key", r"Policies\\Plomir", ADMINISTRATORS),
    ("msiexec's statuses", r"\b(?:1602|1603|1605|1618|1638|3010)\b", ADMINISTRATORS),
    ("the Linux drive root", r"\bPLOMIR_DRIVE_ROOT\b", PLATFORMS),
]

EXEMPT = {"CHANGELOG.md"}
TOTAL_BUDGET = 15000
SHIPPED_BUDGET = 10000


def option_facts(root):
    """Each option's variable, and its key set to one of its words, from the one table."""
    table = (root / "src" / "base" / "options.h").read_text(encoding="utf-8")
    options = re.findall(r'Option \w+\{"(PLOMIR_\w+)", "([a-z-]*)", Reader::Integrators, '
                         r'Scope::\w+, Kind::(\w+)(?:, \{([^}]*)\})?', table)
    # An option written otherwise than the pattern reads must not slip past unchecked.
    if not options or len(options) != table.count("Reader::Integrators,"):
        raise SystemExit("check-fact-homes: an integrator option of src/base/options.h is not "
                         "read: keep each on one line as the others")
    variables = "|".join(variable for variable, _, _, _ in options)
    settings = []
    for _, key, kind, words in options:
        if kind == "Switch":
            settings.append(f"{key} = (?:on|off)")
        elif words:
            listed = "|".join(re.findall(r'"([^"]+)"', words))
            settings.append(f"{key} = (?:{listed})")
    return [
        ("the options' variables", rf"\b(?:{variables})\b", INTEGRATORS),
        ("the options' words", rf"`(?:{'|'.join(settings)})`", INTEGRATORS),
    ]


def shipped_documents(root):
    cmake = (root / "CMakeLists.txt").read_text(encoding="utf-8")
    listed = re.search(r"set\(CPACK_PLOMIR_DOCUMENTS([^)]*)\)", cmake)
    if not listed:
        raise SystemExit("check-fact-homes: no CPACK_PLOMIR_DOCUMENTS in CMakeLists.txt")
    names = [name for name in listed.group(1).split() if name.endswith(".md")]
    return [root / name for name in names] + [root / "packaging" / "README.txt"]


def documents(root):
    found = [root / "README.md", root / "CONTRIBUTING.md", root / "CHANGELOG.md",
             root / "packaging" / "README.txt"]
    found += sorted((root / "docs").glob("*.md"))
    return [path for path in found if path.exists()]


def prose_lines(path, text):
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced or (path.suffix == ".txt" and line.startswith("    ")):
            continue
        yield number, line


def restatements(root, facts):
    found = []
    for path in documents(root):
        name = path.relative_to(root).as_posix()
        if name in EXEMPT:
            continue
        for number, line in prose_lines(path, path.read_text(encoding="utf-8")):
            for fact, pattern, home in facts:
                if name != home and re.search(pattern, line):
                    found.append(f"{name}:{number}: {fact} belongs in {home}; link there")
    return found


def words(paths):
    return sum(len(path.read_text(encoding="utf-8").split()) for path in paths)


def over_budget(root):
    total = words([path for path in documents(root) if path.suffix == ".md"])
    shipped = words(shipped_documents(root))
    print(f"check-fact-homes: {total} words in all (budget {TOTAL_BUDGET}), "
          f"{shipped} shipped (budget {SHIPPED_BUDGET})")
    return [f"the documents hold {count} words, over their budget of {budget}"
            for count, budget in ((total, TOTAL_BUDGET), (shipped, SHIPPED_BUDGET))
            if count > budget]


def self_test():
    facts = [("the answer's 56 s", r"\b56 s\b", INTEGRATORS)]
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        (root / "docs").mkdir()
        (root / INTEGRATORS).write_text("The answer comes within 56 s.\n")
        (root / "README.md").write_text("```\nrem waits 56 s\n```\nSee the guide.\n")
        if restatements(root, facts):
            return "a fact in its home or in a code block was refused"
        (root / "README.md").write_text("The relay waits 56 s for the answer.\n")
        if not restatements(root, facts):
            return "a planted restatement passed"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    if "--self-test" in sys.argv:
        problem = self_test()
        if problem:
            print(f"check-fact-homes: {problem}", file=sys.stderr)
            return 1
    facts = FACTS + option_facts(root)
    found = restatements(root, facts) + over_budget(root)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        return 1
    print(f"check-fact-homes: {len(facts)} facts, each in its one home")
    return 0


if __name__ == "__main__":
    sys.exit(main())
