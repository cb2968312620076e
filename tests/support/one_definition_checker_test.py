#!/usr/bin/env python3
"""Cases of scripts/check_one_definition.py: each writes a small source tree
and expects the checker to fail (a name defined twice where both definitions
have linkage) or pass."""

import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

# (what, {file: text}, expected exit status)
CASES = [
    ("a struct and a widget class of one name in one namespace",
     {"a/one.h": "namespace tavorn {\nstruct PreviewImage { int w; };\n}\n",
      "b/two.h": "namespace tavorn {\nclass PreviewImage : public QWidget {\n    Q_OBJECT\n};\n}\n"}, 1),
    ("the same enum class in two files",
     {"one.h": "namespace tavorn { enum class Mode : int { A, B }; }\n",
      "two.cpp": "namespace tavorn {\nenum class Mode { A };\n}\n"}, 1),
    ("nested namespaces written both ways",
     {"one.h": "namespace tavorn::art { struct Icon {}; }\n",
      "two.h": "namespace tavorn { namespace art { struct Icon { int x; }; } }\n"}, 1),
    ("each in an anonymous namespace of its own file",
     {"one.cpp": "namespace tavorn {\nnamespace {\nstruct ReadState { int a; };\n}\n}\n",
      "two.cpp": "namespace {\nstruct ReadState { double b; };\n}\n"}, 0),
    ("one name in two namespaces",
     {"one.h": "namespace tavorn { struct Options {}; }\n",
      "two.h": "namespace tavorn::deflate { struct Options { int level; }; }\n"}, 0),
    ("nested classes of different classes",
     {"one.h": "class A {\n    struct Cache { int a; };\n};\n",
      "two.cpp": "class B {\n    struct Cache { int b; };\n};\nstruct A::Cache2 {};\n"}, 0),
    ("declarations, a template parameter, a local class and text in comments and strings",
     {"one.h": "namespace tavorn {\nclass Picture;\nstruct Picture { int w; };\n"
               "template <class Picture> void f(Picture p) { struct Picture2 {}; }\n}\n",
      "two.cpp": "// struct Picture { };\nnamespace tavorn {\nconst char* s = \"struct Picture {\";\n"
                 "void g() { struct Picture { int local; }; }\n}\n"}, 0),
]

failed = 0
for what, files, expected in CASES:
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        if r.returncode != expected:
            failed += 1
            print("FAIL: %s: exit %d, expected %d\n%s" % (what, r.returncode, expected, r.stdout))
        else:
            print("ok: %s" % what)
sys.exit(1 if failed else 0)
