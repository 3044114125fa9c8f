"""The README's figures that a measurement gives stay the measurement's: the
table of letters read back from the cells is what bench/blocks_legibility
prints now, row by row and size by size (the benchmark's rows are named
"cells, filter"; the README's by the cells alone).

    readme_figures_test.py README.md BLOCKS_LEGIBILITY FONT.TXT ASSETS_DIR
"""

import subprocess
import sys


def tables(text):
    """Every markdown table in `text`: a list of (header cells, rows)."""
    found, current = [], None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("|") and line.endswith("|"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            if current is None:
                current = (cells, [])
                found.append(current)
            elif not all(set(c) <= set("-: ") for c in cells):
                current[1].append(cells)
        else:
            current = None
    return found


def legibility_table(text):
    for header, rows in tables(text):
        if "80x25" in header and any("quadrants" in r[0] for r in rows):
            return header, rows
    return None


def main():
    readme_path, bench, font, assets = sys.argv[1:5]
    with open(readme_path, encoding="utf-8") as f:
        readme = legibility_table(f.read())
    if readme is None:
        sys.exit("README.md has no table of the cells' legibility")
    measured = legibility_table(subprocess.run([bench, font, assets], check=True,
                                               capture_output=True, text=True).stdout)
    if measured is None:
        sys.exit("%s printed no table" % bench)
    m_header, m_rows = measured
    by_cells = {row[0].split(",")[0].strip(): row for row in m_rows}
    header, rows = readme
    wrong = []
    for row in rows:
        got = by_cells.get(row[0])
        if got is None:
            wrong.append("%s: not measured" % row[0])
            continue
        for size, figure in zip(header[1:], row[1:]):
            if size not in m_header:
                wrong.append("%s: %s is not measured" % (row[0], size))
            elif got[m_header.index(size)] != figure:
                wrong.append("%s at %s: the README says %s, the benchmark %s" % (
                    row[0], size, figure, got[m_header.index(size)]))
    if wrong:
        sys.exit("README.md's legibility table is out of date:\n  " + "\n  ".join(wrong))
    print("README.md's legibility table: %d figures as measured" % (len(rows) * (len(header) - 1)))


if __name__ == "__main__":
    main()
