"""Fixtures for the picture format tests, written and decoded by Pillow.

  pillow_fixtures.py make FOLDER   writes the fixtures, and beside each NAME a NAME.rgba holding
                                   Pillow's decode: width and height (32-bit little-endian), then
                                   R, G, B, A bytes, rows top-down
  pillow_fixtures.py dump FILE OUT writes Pillow's decode of FILE to OUT in the same form
"""
import struct
import sys

from PIL import Image

# A 3 x 2 picture whose six pixels all differ.
PIXELS = [(255, 0, 0), (0, 200, 30), (20, 40, 250), (250, 250, 0), (0, 0, 0), (128, 64, 32)]
ALPHAS = [255, 0, 128, 200, 64, 255]


def dump(image, out):
    rgba = image.convert("RGBA")
    with open(out, "wb") as f:
        f.write(struct.pack("<II", *rgba.size))
        f.write(rgba.tobytes())


def rgb():
    image = Image.new("RGB", (3, 2))
    image.putdata(PIXELS)
    return image


def rgba():
    image = Image.new("RGBA", (3, 2))
    image.putdata([p + (a,) for p, a in zip(PIXELS, ALPHAS)])
    return image


def palette(colours):
    image = Image.new("P", (3, 2))
    flat = [c for p in colours for c in p]
    image.putpalette(flat + [0] * (768 - len(flat)))
    image.putdata([i % len(colours) for i in range(6)])
    return image


def make(folder):
    fixtures = {}
    fixtures["webp-lossless.webp"] = (rgb(), dict(lossless=True))
    fixtures["webp-lossy.webp"] = (rgb(), dict(quality=80))
    fixtures["webp-alpha.webp"] = (rgba(), dict(lossless=True))
    fixtures["webp-lossy-alpha.webp"] = (rgba(), dict(quality=80))
    deflate = dict(compression="tiff_deflate")
    fixtures["tiff-rgb.tif"] = (rgb(), deflate)
    fixtures["tiff-rgb-plain.tif"] = (rgb(), {})
    fixtures["tiff-rgba.tif"] = (rgba(), deflate)
    fixtures["tiff-grey.tif"] = (rgb().convert("L"), deflate)
    fixtures["tiff-bilevel.tif"] = (Image.frombytes("1", (3, 2), bytes([0b10100000, 0b01000000])), {})
    fixtures["tiff-palette.tif"] = (palette(PIXELS), deflate)
    fixtures["tiff-cmyk.tif"] = (rgb().convert("CMYK"), deflate)
    fixtures["tiff-lzw.tif"] = (rgb(), dict(compression="tiff_lzw"))
    fixtures["gif-palette.gif"] = (palette(PIXELS), {})
    fixtures["gif-four.gif"] = (palette(PIXELS[:4]), {})
    fixtures["gif-transparent.gif"] = (palette(PIXELS), dict(transparency=2))
    for name, (image, options) in fixtures.items():
        path = folder + "/" + name
        image.save(path, **options)
        dump(Image.open(path), path + ".rgba")
    # A second page that must not be read.
    path = folder + "/tiff-pages.tif"
    rgb().save(path, save_all=True, append_images=[Image.new("RGB", (5, 5), (9, 9, 9))])
    dump(Image.open(path), path + ".rgba")
    # 16-bit grey: Pillow's own conversion clips, so the expected decode is the high bytes.
    path = folder + "/tiff-grey16.tif"
    values = [0x0000, 0x12FF, 0x8001, 0xFFFF, 0x7F80, 0x0100]
    Image.frombytes("I;16", (3, 2), struct.pack("<6H", *values)).save(path)
    with open(path + ".rgba", "wb") as f:
        f.write(struct.pack("<II", 3, 2))
        for v in values:
            f.write(bytes([v >> 8] * 3 + [255]))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        dump(Image.open(sys.argv[2]), sys.argv[3])
