"""What a build wrote, searched: the tests that keep a secret out of build files share it."""
import os


def files_holding(folder, text):
    """The files under `folder` whose bytes hold `text`."""
    found = []
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                if text.encode() in f.read():
                    found.append(os.path.join(top, name))
    return found
