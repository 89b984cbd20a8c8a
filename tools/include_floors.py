#!/usr/bin/env python3
"""Checks the source tree's floors and include circles.

  include_floors.py [ROOT] [--max-circle N]

A module is a header and its source (a path without its extension); a module
depends on every module whose header one of its files names in an
#include "..." (resolved from the tree root, then from the file's folder).
tests/ and build folders are left out. The check fails (exit 1) when

  - a file of the machine's floor (runtime/, config/, platform/, net/)
    includes a header of a floor that watches it (debug/, host/, mods/,
    setup/, netplay/, launcher/);
  - an include circle (a set of modules that all reach each other) holds
    more than N modules (20);
  - an include circle spans two top-level folders.

Every finding is printed on its own line; "include floors: ok" and the
circle sizes otherwise.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

LOWER = ("runtime", "config", "platform", "net")
UPPER = ("debug", "host", "mods", "setup", "netplay", "launcher")
SKIP = {"tests", ".git", "fuzz-campaign-net"}
SOURCES = (".h", ".hpp", ".c", ".cpp", ".cc", ".inc")
HEADERS = (".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def tree_files(root):
    """Relative paths of the tree's sources, tests and build folders left out."""
    found = []
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        top = rel.split(os.sep)[0]
        if top in SKIP or top.startswith("build"):
            dirs[:] = []
            continue
        for name in names:
            if name.endswith(SOURCES):
                found.append(os.path.normpath(os.path.join(rel, name)))
    return found


def module(path):
    return os.path.splitext(path)[0].replace(os.sep, "/")


def top_folder(name):
    return name.split("/")[0]


def include_graph(root, files):
    """(module -> modules it includes, [(file, header) of every include])."""
    headers = {p for p in files if p.endswith(HEADERS)}
    graph = defaultdict(set)
    includes = []
    for path in files:
        own = module(path)
        graph[own]
        with open(os.path.join(root, path), errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            target = os.path.normpath(name)
            if target not in headers:
                local = os.path.normpath(os.path.join(os.path.dirname(path), name))
                target = local if local in headers else None
            if target is None:
                continue
            includes.append((path, target))
            if module(target) != own:
                graph[own].add(module(target))
    return graph, includes


def circles(graph):
    """The strongly connected components of more than one module (Tarjan's,
    without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in list(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter
                    counter += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(graph[succ]))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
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
    found.sort(key=len, reverse=True)
    return found


def findings(root, max_circle):
    files = tree_files(root)
    graph, includes = include_graph(root, files)
    problems = []
    for path, header in includes:
        if top_folder(path.replace(os.sep, "/")) in LOWER and top_folder(header.replace(os.sep, "/")) in UPPER:
            problems.append("floor: %s includes %s" % (path, header))
    comps = circles(graph)
    for comp in comps:
        tops = sorted({top_folder(m) for m in comp})
        if len(comp) > max_circle:
            problems.append("circle of %d modules (over %d): %s" % (len(comp), max_circle, " ".join(comp)))
        if len(tops) > 1:
            problems.append("circle across %s: %s" % (", ".join(tops), " ".join(comp)))
    return problems, comps, len(graph)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--max-circle", type=int, default=20)
    args = parser.parse_args(argv)
    problems, comps, count = findings(os.path.abspath(args.root), args.max_circle)
    for line in problems:
        print(line)
    if problems:
        return 1
    print("include floors: ok; %d modules, %d in circles; circles: %s" %
          (count, sum(map(len, comps)), ", ".join(str(len(c)) for c in comps) or "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
