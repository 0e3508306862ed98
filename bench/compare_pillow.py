#!/usr/bin/python3
# Times in Pillow (Debian package python3-pil, needed for this comparison only) the operations
# that bench_image_ops times in the engine, on a random 1920x1080 RGBA picture: the resize to
# 1280x720 (bilinear, bicubic, Lanczos), the bilinear rotation by 30 degrees and a box blur of
# radius 2. Prints the best of RUNS (default 20) in milliseconds.
#   bench/compare_pillow.py [RUNS]
import os
import sys
import time

from PIL import Image, ImageFilter

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
picture = Image.frombytes("RGBA", (1920, 1080), os.urandom(1920 * 1080 * 4))
operations = {
    "resize bilinear": lambda: picture.resize((1280, 720), Image.BILINEAR),
    "resize bicubic": lambda: picture.resize((1280, 720), Image.BICUBIC),
    "resize lanczos": lambda: picture.resize((1280, 720), Image.LANCZOS),
    "rotate 30 bilinear": lambda: picture.rotate(30, Image.BILINEAR),
    "box blur 2": lambda: picture.filter(ImageFilter.BoxBlur(2)),
}
for name, run in operations.items():
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    print(f"{name:20s} {best * 1000:8.1f} ms")
