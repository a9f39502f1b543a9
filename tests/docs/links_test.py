#!/usr/bin/env python3
"""The manual's links hold, in the checkout and installed: every relative link of README.md and of
docs/*.md names a file of the README or docs/ (what the packages ship, side by side as here: the
pages and their pictures), and the README links to every page of docs/, so a reader finds each from
the first page.

    links_test.py SOURCE_DIR
"""
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")


def main():
    top = os.path.abspath(sys.argv[1])
    docs = os.path.join(top, "docs")
    readme = os.path.join(top, "README.md")
    manual = [readme] + sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
    pictures = sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".png"))
    failures, from_readme = [], set()
    for page in manual:
        text = open(page, encoding="utf-8").read()
        for number, line in enumerate(text.splitlines(), 1):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue
                path = os.path.normpath(os.path.join(os.path.dirname(page), target.split("#")[0]))
                where = "%s:%d: %s" % (os.path.relpath(page, top), number, target)
                if path not in manual + pictures:
                    failures.append(where + (" names no file of the manual" if os.path.exists(path)
                                             else " names no file"))
                elif page == readme:
                    from_readme.add(path)
    failures += ["README.md links to no %s" % os.path.relpath(p, top) for p in manual[1:] if p not in from_readme]
    for failure in failures:
        print("FAIL: " + failure)
    print("%d files of the manual, %d of docs/ linked from the README; %s"
          % (len(manual), len(from_readme), "FAILED" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
