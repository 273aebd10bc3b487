#!/usr/bin/python3
# Writes the benchmarks' photo-like corpus: smooth gradients with noise, each file a different
# window of one large base picture.
#   photo_corpus.py WORK NJPEG [NPNG NBORDER]
# WORK/jpeg/pNNN.jpg: NJPEG JPEGs of 3000 x 2000 at quality 90, 4:2:0;
# WORK/png/qNNN.png:  NPNG PNGs of 1600 x 1200;
# WORK/border/bNNN.jpg: NBORDER JPEGs of 3000 x 2000 with a uniform white border of 300 pixels.
# The folders must exist for the kinds asked for. Needs Pillow (Debian's python3-pil).
import sys
from PIL import Image, ImageFilter

work, njpeg = sys.argv[1], int(sys.argv[2])
npng = int(sys.argv[3]) if len(sys.argv) > 3 else 0
nborder = int(sys.argv[4]) if len(sys.argv) > 4 else 0
W, H = 3400, 2400
r = Image.linear_gradient("L").resize((W, H))
g = Image.radial_gradient("L").resize((W, H))
b = Image.effect_noise((W, H), 40).filter(ImageFilter.GaussianBlur(2))
base = Image.blend(Image.merge("RGB", (r, g, b)), Image.effect_noise((W, H), 25).convert("RGB"), 0.15)
for i in range(njpeg):
    x, y = (i * 37) % 400, (i * 23) % 400
    base.crop((x, y, x + 3000, y + 2000)).save(f"{work}/jpeg/p{i:03d}.jpg", quality=90, subsampling=2)
for i in range(npng):
    x, y = (i * 41) % 400, (i * 29) % 400
    base.crop((x, y, x + 3000, y + 2000)).resize((1600, 1200), Image.BOX).save(f"{work}/png/q{i:03d}.png")
for i in range(nborder):
    canvas = Image.new("RGB", (3000, 2000), (255, 255, 255))
    x, y = (i * 31) % 400, (i * 19) % 400
    canvas.paste(base.crop((x, y, x + 2400, y + 1400)), (300, 300))
    canvas.save(f"{work}/border/b{i:03d}.jpg", quality=90, subsampling=2)
