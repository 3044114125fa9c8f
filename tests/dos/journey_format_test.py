"""The DOS harness's reader of journeys against the table of cases the C++
tests' reader is held to as well.

    journey_format_test.py CASES_FILE
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journeys  # noqa: E402


def from_hex(field):
    if field == "-":
        return b""
    pairs = field.split()
    if not pairs or any(len(p) != 2 for p in pairs):
        raise ValueError("not hex bytes: %r" % field)
    return bytes(int(p, 16) for p in pairs)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failures = 0
    cases = errors = 0
    with open(sys.argv[1], "rb") as f:
        lines = f.read().decode("ascii").split("\n")
    for number, text in enumerate(lines, 1):
        if not text or text.startswith("#"):
            continue
        fields = [field.strip() for field in text.split("|", 2)]
        if len(fields) != 3:
            print("format_cases.txt:%d: not three fields" % number)
            failures += 1
            continue
        file_bytes, expected, what = fields
        where = "format_cases.txt:%d: %s" % (number, what)
        cases += 1
        try:
            got = journeys.parse_keys(from_hex(file_bytes))
        except journeys.JourneyError as error:
            got = None
            message = str(error)
        if expected == "error":
            errors += 1
            if got is not None:
                print("%s: gave keys %r, not an error" % (where, got))
                failures += 1
            elif not message:
                print("%s: an error without a message" % where)
                failures += 1
        else:
            want = "".join(chr(b) for b in from_hex(expected))
            if got != want:
                print("%s: gave %r, not %r" % (where, got if got is not None else message, want))
                failures += 1
    if errors == 0 or errors == cases:
        print("the table needs cases of both outcomes (%d cases, %d errors)" % (cases, errors))
        failures += 1
    print("%d cases, %d failed" % (cases, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
