"""The key scripts of tests/journeys/ and their expected application files."""

import os


class Journey:
    def __init__(self, name, keys, expected, expected_path):
        self.name = name
        self.keys = keys
        self.expected = expected
        self.expected_path = expected_path


def names(directory):
    if not os.path.isdir(directory):
        return []
    return sorted(os.path.splitext(f)[0] for f in os.listdir(directory) if f.endswith(".keys"))


def load(directory, name):
    with open(os.path.join(directory, name + ".keys"), "rb") as f:
        keys = f.read().decode("latin-1")
    expected_path = os.path.join(directory, name + ".app")
    with open(expected_path, "rb") as f:
        expected = f.read()
    return Journey(name, keys, expected, expected_path)
