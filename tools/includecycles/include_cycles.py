#!/usr/bin/env python3
"""Fails when the files of a source tree include each other in a cycle.

A unit's header and source (Foo.h, Foo.cpp) are one node: Foo.cpp including
Bar.h and Bar.cpp including Foo.h is a cycle between the units Foo and Bar,
as it is a call cycle in the code. Only quoted includes that name a file of
the tree count; anything else (libraries, the standard library) is outside.

Usage: include_cycles.py DIR        checks DIR, prints each cycle, exits 1 on one
       include_cycles.py --self-test checks the checker on small trees
"""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# The first include of a file, quoted (group 1) or angled.
FIRST_INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<[^>]+>)', re.MULTILINE)
SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def units(root):
    """Maps each unit (path without suffix, relative to root) to its files. A
    source without a header of its own whose first include is a header of
    its folder (the second file of a class, which includes the class's
    header first) belongs to that header's unit; one that starts with other
    includes (a program's entry) is a unit of its own."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            stem, suffix = os.path.splitext(name)
            if suffix in SUFFIXES:
                unit = os.path.relpath(os.path.join(folder, stem), root)
                found.setdefault(unit, []).append(os.path.join(folder, name))
    for unit in list(found):
        files = found[unit]
        if len(files) != 1 or os.path.splitext(files[0])[1] not in (".cpp", ".cc"):
            continue
        folder = os.path.dirname(unit)
        with open(files[0], encoding="utf-8", errors="replace") as source:
            first = FIRST_INCLUDE.search(source.read())
        if not first or not first.group(1):
            continue
        owner = os.path.normpath(os.path.join(folder, os.path.splitext(first.group(1))[0]))
        if owner != unit and owner in found and any(f.endswith((".h", ".hpp")) for f in found[owner]):
            found[owner].extend(found.pop(unit))
    return found


def include_graph(root):
    """Edges between units: unit -> the set of units whose files it includes."""
    found = units(root)
    # Includes name a header by its file name (each unit's folder is on the
    # include path) or by a path below the root.
    by_name = {}
    for unit, files in found.items():
        for path in files:
            by_name.setdefault(os.path.basename(path), set()).add(unit)
    graph = {unit: set() for unit in found}
    for unit, files in found.items():
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            for name in INCLUDE.findall(text):
                stem = os.path.splitext(name)[0]
                if os.path.normpath(stem) in found:
                    targets = {os.path.normpath(stem)}
                else:
                    targets = by_name.get(os.path.basename(name), set())
                    # A name two units share means the one beside the includer.
                    if len(targets) > 1:
                        near = {t for t in targets if os.path.dirname(t) == os.path.dirname(unit)}
                        targets = near or targets
                for target in targets:
                    if target != unit:
                        graph[unit].add(target)
    return graph


def cycles(graph):
    """The strongly connected components of more than one unit (Tarjan), each
    with one cycle through its first unit, in sorted order."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        # Iterative, so that a long chain of includes cannot exhaust the stack.
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter[0]
                    counter[0] += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph[successor]))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return [(component, cycle_through(graph, component)) for component in sorted(found)]


def cycle_through(graph, component):
    """A shortest path from the component's first unit back to itself."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for successor in sorted(graph[node]):
            if successor == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if successor in members and successor not in previous:
                previous[successor] = node
                queue.append(successor)
    return [start]


def check(root):
    found = cycles(include_graph(root))
    for component, cycle in found:
        print("include cycle between %d units: %s" % (len(component), " -> ".join(cycle)))
    return found


def self_test():
    def tree(files):
        root = tempfile.mkdtemp(prefix="include-cycles-")
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        return root

    failures = []

    def expect(name, files, expected):
        got = [cycle for _, cycle in cycles(include_graph(tree(files)))]
        if got != expected:
            failures.append("%s: expected %s, got %s" % (name, expected, got))

    # A header and its source are one unit: no cycle within it.
    expect("unit", {"a/A.h": "", "a/A.cpp": '#include "A.h"\n'}, [])
    # The source of one unit and the header of another: a cycle of units.
    expect("pair",
           {"a/A.h": "", "a/A.cpp": '#include "A.h"\n#include "B.h"\n',
            "b/B.h": "", "b/B.cpp": '#include "B.h"\n#include "A.h"\n'},
           [["a/A", "b/B", "a/A"]])
    # Three units round, beside one that only uses them.
    expect("ring",
           {"x/X.h": '#include "Y.h"\n', "y/Y.h": '#include "Z.h"\n', "z/Z.h": "",
            "z/Z.cpp": '#include "Z.h"\n#include "X.h"\n', "w/W.cpp": '#include "X.h"\n'},
           [["x/X", "y/Y", "z/Z", "x/X"]])
    # A second source of a class (no header of its own) is part of that class's unit.
    expect("second source",
           {"a/A.h": "", "a/A.cpp": '#include "A.h"\n', "a/AMore.cpp": '#include "A.h"\n#include "B.h"\n',
            "b/B.h": "", "b/B.cpp": '#include "B.h"\n#include "A.h"\n'},
           [["a/A", "b/B", "a/A"]])
    # A program's entry, which starts with the standard library, is a unit of its own.
    expect("entry",
           {"a/A.h": "", "a/A.cpp": '#include "A.h"\n', "b/B.h": "", "b/B.cpp": '#include "B.h"\n#include "A.h"\n',
            "a/main.cpp": '#include <string>\n#include "A.h"\n#include "B.h"\n'},
           [])
    # Includes outside the tree and system headers do not count.
    expect("outside", {"a/A.cpp": '#include "qvBasic.h"\n#include <vector>\n'}, [])
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__)
        return 2
    return 1 if check(argv[1]) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
