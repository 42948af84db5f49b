#!/usr/bin/env python3
"""The include graph between the source folders of src/, and a check that it has no cycle.

Each folder is a node (the engine's public headers, src/workbook/include/tessarine, are the node
"workbook/include"); an edge a -> b means a file in a includes a header in b. Prints the edges, then either "no cycle" (exit 0) or
one cycle (exit 1). With --dot, prints the graph in Graphviz form instead.

    python3 scripts/include-graph.py          # check
    python3 scripts/include-graph.py --dot | dot -Tsvg > layers.svg
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ENGINE_PUBLIC = os.path.join("workbook", "include")


def node(rel_dir: str) -> str:
    if rel_dir == ENGINE_PUBLIC or rel_dir.startswith(ENGINE_PUBLIC + os.sep):
        return ENGINE_PUBLIC
    return rel_dir or "."


def resolve(including_dir: str, target: str):
    """The header a quoted include names, relative to src/, as the build's include roots find it."""
    roots = [including_dir, "", os.path.join("workbook", "include")]
    if including_dir == "workbook" or including_dir.startswith("workbook" + os.sep):
        roots.insert(1, "workbook")
    for r in roots:
        candidate = os.path.normpath(os.path.join(r, target))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def graph():
    edges = {}
    for dirpath, _dirs, files in os.walk(ROOT):
        rel_dir = os.path.relpath(dirpath, ROOT)
        rel_dir = "" if rel_dir == "." else rel_dir
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                found = resolve(rel_dir, target)
                if found is None:
                    continue  # generated files (moc) and headers of other projects
                a, b = node(rel_dir), node(os.path.dirname(found))
                if a != b:
                    edges.setdefault(a, set()).add(b)
    return edges


def find_cycle(edges):
    state = {}  # 1 = on the current path, 2 = done
    path = []

    def visit(n):
        state[n] = 1
        path.append(n)
        for m in sorted(edges.get(n, ())):
            if state.get(m) == 1:
                return path[path.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        path.pop()
        state[n] = 2
        return None

    for n in sorted(edges):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def main() -> int:
    edges = graph()
    if "--dot" in sys.argv:
        print("digraph includes {")
        for a in sorted(edges):
            for b in sorted(edges[a]):
                print(f'  "{a}" -> "{b}";')
        print("}")
        return 0
    for a in sorted(edges):
        print(f"{a} -> {', '.join(sorted(edges[a]))}")
    cycle = find_cycle(edges)
    if cycle:
        print("cycle: " + " -> ".join(cycle))
        return 1
    print("no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
