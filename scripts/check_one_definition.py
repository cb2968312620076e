#!/usr/bin/env python3
"""Fails when two files define a class, struct, union or enum of the same
qualified name outside an anonymous namespace: one name, two definitions in
one program (the One Definition Rule), which the compiler never sees and the
linker does not report.

    python3 scripts/check_one_definition.py src

The full check is the LTO link (-DTAVORN_ODR_CHECK=ON), which compares the
types themselves; this one reads the sources and takes a second.
"""

import os
import re
import sys

TOKEN = re.compile(r"""
    (?P<skip>//[^\n]*|/\*.*?\*/|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|(?<![\w'])'(?:\\.|[^'\\\n])+'|^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<op>::|[{}();:<>,=])
  | (?P<nl>\n)
""", re.S | re.X | re.M)

KEYS = {"class", "struct", "union", "enum"}


def tokens(text):
    line = 1
    for m in TOKEN.finditer(text):
        if m.group("nl"):
            line += 1
        elif m.group("skip"):
            line += m.group("skip").count("\n")
        else:
            yield (m.group("id") or m.group("op")), line


def definitions(path):
    """(qualified name, line) of each definition with linkage in the file."""
    toks = list(tokens(open(path, encoding="utf-8", errors="replace").read()))
    scopes = []  # (kind, name): kind 'ns', 'anon', 'class', 'block'
    pending = None  # scope the next '{' opens
    found = []
    i = 0
    while i < len(toks):
        t, line = toks[i]
        if t == "namespace":
            j = i + 1
            names = []
            while j < len(toks) and toks[j][0] not in ("{", ";", "="):
                if toks[j][0] not in ("::", "inline"):
                    names.append(toks[j][0])
                j += 1
            if j < len(toks) and toks[j][0] == "{":
                pending = ("ns", "::".join(names)) if names else ("anon", "")
                i = j
                continue
            i = j
            continue
        if t in KEYS and pending is None:
            j = i + 1
            if t == "enum" and j < len(toks) and toks[j][0] in ("class", "struct"):
                j += 1
            # attributes and alignas are rare here; a name then '{', ':' or 'final'
            if j < len(toks) and re.match(r"[A-Za-z_]", toks[j][0]):
                name = toks[j][0]
                k = j + 1
                if k < len(toks) and toks[k][0] == "final":
                    k += 1
                if k < len(toks) and toks[k][0] in ("{", ":") and not (i > 0 and toks[i - 1][0] in ("<", ",", "(")):
                    # the body starts at the next '{' (after any base clause or enum base)
                    m = k
                    while m < len(toks) and toks[m][0] not in ("{", ";"):
                        m += 1
                    if m < len(toks) and toks[m][0] == "{":
                        if all(kind in ("ns", "class") for kind, _ in scopes):
                            q = "::".join([n for _, n in scopes] + [name])
                            found.append((q, line))
                        pending = ("class", name)
                        i = m
                        continue
        if t == "{":
            scopes.append(pending or ("block", ""))
            pending = None
        elif t == "}":
            if scopes:
                scopes.pop()
        elif t == ";":
            pending = None
        i += 1
    return found


def main():
    roots = sys.argv[1:] or ["src"]
    seen = {}
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for f in sorted(files):
                if f.endswith((".h", ".hpp", ".cpp", ".cc")):
                    path = os.path.join(folder, f)
                    for name, line in definitions(path):
                        seen.setdefault(name, []).append("%s:%d" % (path, line))
    twice = {n: w for n, w in seen.items() if len(w) > 1}
    for name, where in sorted(twice.items()):
        print("%s is defined %d times: %s" % (name, len(where), ", ".join(where)))
    if twice:
        print("One name, one definition: rename one of them or move it into an anonymous namespace.")
        return 1
    print("%d class, struct, union and enum definitions, each name once" % len(seen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
