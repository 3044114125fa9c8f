"""The text screen compared without a font: which of the 80x25 cells hold a
character. The host tells what it shows (nalvi_frame_dump with FRAMES 0: the
cursor and the 25 rows when the program waits for a key it has not got);
the emulator's picture has ink in a cell when the cell's upper 13 pixel rows
are not all one colour. The cursor cell and '_' (ink only at the bottom)
are not compared."""

import os
import shutil
import subprocess
import tempfile

COLUMNS, ROWS = 80, 25
INK_ROWS = 13


def host_screen(frame_dump, keys, timeout=60):
    """(cursor column, cursor row, [25 rows of 80 bytes]) of the host's
    screen once the program has read `keys` and waits for the next."""
    directory = tempfile.mkdtemp(prefix="nalvi-screen-")
    try:
        key_file = os.path.join(directory, "..keys")
        with open(key_file, "wb") as f:
            f.write(keys.encode("latin-1"))
        out = os.path.join(directory, "..screen")
        subprocess.run([frame_dump, directory, key_file, "0", out], check=True, timeout=timeout)
        with open(out, "rb") as f:
            data = f.read()
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    rows = [data[2 + COLUMNS * r:2 + COLUMNS * (r + 1)] for r in range(ROWS)]
    return data[0], data[1], rows


def expected_ink(screen):
    """Per cell True (a character), False (blank) or None (not compared)."""
    column, row, rows = screen
    cells = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            ch = rows[r][c]
            if (c, r) == (column, row) or ch == ord("_"):
                cells.append(None)
            else:
                cells.append(ch not in (0, 32, 255))
    return cells


def picture_ink(width, height, row_bytes, bytes_per_pixel):
    """Per cell whether it has ink; `row_bytes(y)` gives pixel row y."""
    cell_w, cell_h = width // COLUMNS, height // ROWS
    if cell_w * COLUMNS != width or cell_h * ROWS != height or cell_h < INK_ROWS:
        return None
    cells = [False] * (COLUMNS * ROWS)
    step = cell_w * bytes_per_pixel
    for r in range(ROWS):
        for y in range(r * cell_h, r * cell_h + INK_ROWS):
            line = row_bytes(y)
            for c in range(COLUMNS):
                if cells[r * COLUMNS + c]:
                    continue
                cell = line[c * step:(c + 1) * step]
                if cell != cell[:bytes_per_pixel] * cell_w:
                    cells[r * COLUMNS + c] = True
                elif y > r * cell_h and cell[:bytes_per_pixel] != first[c]:
                    cells[r * COLUMNS + c] = True
            if y == r * cell_h:
                first = [line[c * step:c * step + bytes_per_pixel] for c in range(COLUMNS)]
    return cells


def differences(expected, shown, screen):
    """Lines describing the cells that differ; empty when they agree."""
    if shown is None:
        return ["the picture is not an 80x25 text screen"]
    rows = screen[2]
    lines = []
    for r in range(ROWS):
        bad = [c for c in range(COLUMNS)
               if expected[r * COLUMNS + c] is not None
               and expected[r * COLUMNS + c] != shown[r * COLUMNS + c]]
        if bad:
            ink = "".join("#" if shown[r * COLUMNS + c] else "." for c in range(COLUMNS))
            lines.append("row %2d host %r\n       shown %s (columns %s)"
                         % (r, rows[r].decode("latin-1").rstrip(), ink.rstrip("."), bad[:8]))
    return lines
