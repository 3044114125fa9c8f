"""Journeys: key scripts (<name>.keys) and the application file each must
give (<name>.app). Keys are bytes; a line break in the file is not a key;
escapes: \\r Enter, \\b Backspace, \\xHH the key of byte HH, \\\\ a backslash.
The C++ tests read the same files with their own reader;
tests/journeys/format_cases.txt holds the cases both are tested against."""

import os


HEX_DIGITS = b"0123456789abcdefABCDEF"


class JourneyError(Exception):
    pass


class Journey:
    def __init__(self, name, keys, expected, expected_path):
        self.name = name
        self.keys = keys                  # one character per key byte
        self.expected = expected
        self.expected_path = expected_path


def parse_keys(data):
    keys = []
    i = 0
    while i < len(data):
        c = data[i]
        if c in b"\r\n":
            i += 1
            continue
        if c != ord("\\"):
            keys.append(chr(c))
            i += 1
            continue
        escape = data[i + 1:i + 2]
        if escape == b"r":
            keys.append("\r")
            i += 2
        elif escape == b"b":
            keys.append("\b")
            i += 2
        elif escape == b"\\":
            keys.append("\\")
            i += 2
        elif escape == b"x":
            digits = data[i + 2:i + 4]
            # Two hex digits exactly: int() alone would take a sign or a space.
            if len(digits) != 2 or any(d not in HEX_DIGITS for d in digits):
                raise JourneyError("bad \\x escape at byte %d" % i)
            keys.append(chr(int(digits, 16)))
            i += 4
        else:
            raise JourneyError("bad escape %r at byte %d" % (data[i:i + 2], i))
    return "".join(keys)


def names(directory):
    if not os.path.isdir(directory):
        return []
    return sorted(os.path.splitext(f)[0] for f in os.listdir(directory) if f.endswith(".keys"))


def load(directory, name):
    with open(os.path.join(directory, name + ".keys"), "rb") as f:
        keys = parse_keys(f.read())
    expected_path = os.path.join(directory, name + ".app")
    with open(expected_path, "rb") as f:
        expected = f.read()
    return Journey(name, keys, expected, expected_path)
