#!/usr/bin/env python3
# Writes a photo-like picture (gradients with a little texture) of WIDTH x HEIGHT as a binary PPM
# file, for the scripts that measure the runner on real-sized pictures:
#   python3 scripts/photo_ppm.py WIDTH HEIGHT PATH
import sys

width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(path, "wb") as f:
    f.write(b"P6 %d %d 255\n" % (width, height))
    base = bytes(v for x in range(width) for v in (x * 255 // width, (x * 7) & 255, 128))
    for y in range(height):
        shift = (y * 3) % 256
        f.write(base.translate(bytes((i + shift) & 255 for i in range(256))))
