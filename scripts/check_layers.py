#!/usr/bin/env python3
"""Checks the program's layers from the #include lines of its sources.

app/ stands on settings/, which uses phrases/; phrases/, tags/ and clipboard/ stand on widgets/,
which stands on system/. A file may include its own folder and folders below it; folders must
not include each other in a circle.
tests/, bench/, fuzz/ and tools/ stand beside the program and may include any of it.
Prints the folder graph and exits 1 on a violation.
"""
import pathlib
import re
import sys

LEVELS = {"system": 0, "widgets": 1, "clipboard": 2, "phrases": 2, "tags": 2, "settings": 3,
          "app": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"', re.M)


def main(root: pathlib.Path) -> int:
    edges: dict[str, set[str]] = {folder: set() for folder in LEVELS}
    errors = []
    for folder in LEVELS:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if target == folder or target not in LEVELS:
                    continue
                edges[folder].add(target)
                if LEVELS[target] >= LEVELS[folder]:
                    errors.append(f"{path.relative_to(root)} includes {target}/, which does not "
                                  f"stand below {folder}/")

    # A circle among folders, whatever their levels.
    state: dict[str, int] = {}

    def visit(node: str, trail: list[str]) -> None:
        state[node] = 1
        for nxt in sorted(edges[node]):
            if state.get(nxt) == 1:
                circle = trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
                errors.append("folders include each other in a circle: " + " -> ".join(circle))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = 2

    for folder in sorted(edges):
        if folder not in state:
            visit(folder, [folder])

    for folder in sorted(edges, key=lambda f: (-LEVELS[f], f)):
        print(f"{folder}/ -> {', '.join(sorted(t + '/' for t in edges[folder])) or '(nothing)'}")
    for error in dict.fromkeys(errors):
        print("layering:", error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")))
