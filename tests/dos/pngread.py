"""A small PNG reader for DOSBox's screenshots: 8-bit palette or RGB(A)
images, not interlaced. Pixels come back as bytes, one index per pixel
for palette images, three (or four) bytes per pixel otherwise."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PngError(Exception):
    pass


class Image:
    def __init__(self, width, height, colour_type, pixels, palette):
        self.width = width
        self.height = height
        self.colour_type = colour_type
        self.pixels = pixels      # rows top to bottom, no filter bytes
        self.palette = palette    # list of (r, g, b) for palette images

    @property
    def channels(self):
        return {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[self.colour_type]

    def index(self, x, y):
        if self.colour_type != 3:
            raise PngError("not a palette image")
        return self.pixels[y * self.width + x]

    def rgb(self, x, y):
        if self.colour_type == 3:
            return self.palette[self.index(x, y)]
        at = (y * self.width + x) * self.channels
        return tuple(self.pixels[at:at + 3])


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file")
    at = len(SIGNATURE)
    header = None
    palette = []
    compressed = bytearray()
    ended = False
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            raise PngError("truncated chunk")
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length - 2, 3)]
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            ended = True
            break
    if header is None or not ended:
        raise PngError("incomplete PNG file")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or interlace != 0 or colour_type not in (2, 3, 6):
        raise PngError("unsupported PNG: depth %d, type %d, interlace %d"
                       % (depth, colour_type, interlace))
    try:
        raw = zlib.decompress(bytes(compressed))
    except zlib.error as e:
        raise PngError(str(e))
    bpp = {2: 3, 3: 1, 6: 4}[colour_type]
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        raise PngError("wrong amount of image data")
    out = bytearray(height * stride)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                upper_left = previous[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + _paeth(left, previous[i], upper_left)) & 255
        elif kind != 0:
            raise PngError("bad filter %d" % kind)
        out[y * stride:(y + 1) * stride] = line
        previous = line
    return Image(width, height, colour_type, bytes(out), palette)
