"""Draws the installer's side picture, Setup.jpg: a view of the Mandelbrot set's seahorse valley with
the product's name. Run with Debian's python3 (numpy and PIL); the result is committed."""
import os

import numpy
from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 300, 700  # twice the size the wizard shows, for screens of high density
SAMPLES = 3  # per side of a pixel, so the filaments do not alias
CENTRE, SPAN = complex(-0.7453, 0.1127), 0.0065
MAX_ITERATIONS = 600

x = numpy.linspace(-SPAN / 2, SPAN / 2, WIDTH * SAMPLES) * (WIDTH / HEIGHT) * 2
y = numpy.linspace(SPAN, -SPAN, HEIGHT * SAMPLES)
c = CENTRE + x[numpy.newaxis, :] + 1j * y[:, numpy.newaxis]
z = numpy.zeros_like(c)
smooth = numpy.zeros(c.shape)
alive = numpy.ones(c.shape, bool)
for n in range(MAX_ITERATIONS):
    z[alive] = z[alive] ** 2 + c[alive]
    escaped = alive & (numpy.abs(z) > 64)
    smooth[escaped] = n + 1 - numpy.log2(numpy.log(numpy.abs(z[escaped])))
    alive &= ~escaped

# A night-blue to amber gradient, repeated along the smooth iteration count; the set itself is dark.
t = numpy.sqrt(numpy.maximum(smooth, 0)) * 0.55
stops = numpy.array([[8, 14, 40], [24, 70, 140], [120, 190, 230], [250, 200, 110], [170, 60, 20], [8, 14, 40]], float)
position = (t % 1.0) * (len(stops) - 1)
index = numpy.floor(position).astype(int)
fraction = (position - index)[..., numpy.newaxis]
rgb = stops[index] * (1 - fraction) + stops[numpy.minimum(index + 1, len(stops) - 1)] * fraction
rgb[alive] = [4, 6, 18]
rgb = rgb.reshape(HEIGHT, SAMPLES, WIDTH, SAMPLES, 3).mean(axis=(1, 3))
image = Image.fromarray(rgb.clip(0, 255).astype(numpy.uint8), "RGB")

# The name on a soft band at the foot of the picture.
draw = ImageDraw.Draw(image, "RGBA")
draw.rectangle([0, HEIGHT - 150, WIDTH, HEIGHT], fill=(4, 8, 24, 170))
font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
large = ImageFont.truetype(font_path, 40)
small = ImageFont.truetype(font_path.replace("-Bold", ""), 26)
draw.text((WIDTH // 2, HEIGHT - 104), "Zarvex", font=large, fill=(255, 255, 255), anchor="mm")
draw.text((WIDTH // 2, HEIGHT - 60), "Orbita 5", font=small, fill=(250, 200, 110), anchor="mm")
image.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "Setup.jpg"), quality=88, optimize=True)
