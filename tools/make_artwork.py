#!/usr/bin/env python3
"""Draw Quorvane's bundled artwork.

Writes two GIFs into ui/assets/ (found relative to this script):

  pic16f84-schematic.gif  wiring diagram of the servo controller board: DB9
                          from the PC, PIC16F84, resonator, reset pull-up,
                          decoupling cap and the eight servo outputs.
                          575x553, GIF87a, 16-colour palette, not interlaced.
  about-seal.gif          108x108 gold seal for the About box. GIF89a,
                          256-colour palette, interlaced, index 255 is the
                          transparent colour and is never used by a pixel.

Both formats are relied on by the application and its tests, so the script
reads each file back and asserts the layout before finishing.

Run:  python3 tools/make_artwork.py
Needs Pillow (Debian: python3-pil); text uses DejaVu Sans (fonts-dejavu-core)
and falls back to Pillow's built-in bitmap font.
Output is deterministic: same Pillow + FreeType give the same bytes.
"""

import math
import os
import struct
import sys
from xml.etree import ElementTree

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, os.pardir, "ui", "assets")
SCHEMATIC_PATH = os.path.join(ASSETS, "pic16f84-schematic.gif")
SEAL_PATH = os.path.join(ASSETS, "about-seal.gif")

FONT_DIRS = [
    "/usr/share/fonts",
    "/usr/local/share/fonts",
    os.path.expanduser("~/.local/share/fonts"),
    os.path.expanduser("~/.fonts"),
]


# ---------------------------------------------------------------------------
# Fonts


def find_font_file(name):
    for root_dir in FONT_DIRS:
        if not os.path.isdir(root_dir):
            continue
        # Sorted walk so the same file wins every run when duplicates exist.
        for root, dirs, files in os.walk(root_dir):
            dirs.sort()
            if name in files:
                return os.path.join(root, name)
    return None


_font_cache = {}


def font(name, size):
    key = (name, size)
    if key not in _font_cache:
        path = find_font_file(name)
        if path:
            _font_cache[key] = ImageFont.truetype(path, size)
        else:
            _font_cache[key] = ImageFont.load_default()
    return _font_cache[key]


def sans(size):
    return font("DejaVuSans.ttf", size)


def sans_bold(size):
    return font("DejaVuSans-Bold.ttf", size)


def text_box(fnt, text):
    """Ink box of text drawn at origin (0, 0), as (left, top, right, bottom)."""
    return fnt.getbbox(text)


def text_width(fnt, text):
    left, _, right, _ = text_box(fnt, text)
    return right - left


def cap_metrics(fnt):
    # Vertical placement uses the cap height so every label on a row sits on
    # the same baseline regardless of descenders or lowercase-only text.
    _, top, _, bottom = fnt.getbbox("H")
    return top, bottom


def put_text(draw, x, y, text, fnt, fill, halign="l", valign="m", halo=None):
    """Draw text with its cap-height box anchored at (x, y).

    halign: l/c/r for the ink box edges; valign: t/m/b on the cap height.
    halo: colour to clear behind the text first so grid lines do not cut it.
    Returns the ink box actually covered.
    """
    left, ink_top, right, ink_bottom = text_box(fnt, text)
    top, bottom = cap_metrics(fnt)
    w = right - left
    h = bottom - top
    if halign == "l":
        ox = x - left
    elif halign == "c":
        ox = x - left - w // 2
    else:
        ox = x - left - w
    if valign == "t":
        oy = y - top
    elif valign == "m":
        oy = y - top - h // 2
    else:
        oy = y - top - h
    ink = (ox + left, oy + ink_top, ox + right, oy + ink_bottom)
    if halo is not None:
        draw.rectangle((ink[0] - 2, ink[1] - 1, ink[2] + 1, ink[3]), fill=halo)
    draw.text((ox, oy), text, font=fnt, fill=fill)
    return ink


# ---------------------------------------------------------------------------
# Schematic

SCH_W, SCH_H = 575, 553
GRID = 18
# The dialog puts its Close button over the lower right corner, so nothing
# may be drawn beyond these coordinates.
KEEP_CLEAR_X, KEEP_CLEAR_Y = 380, 420

# Fixed 16-entry palette. The drawing is rendered in RGB (anti-aliased text
# and diagonals) and then mapped to the nearest entry; the in-between shades
# keep the text edges smooth after that mapping.
BG = (255, 252, 222)          # pale yellow paper
GRID_C = (206, 204, 190)      # grey grid
INK = (0, 0, 0)               # text
WIRE = (16, 32, 140)          # dark blue wires
PART = (160, 36, 24)          # red-brown part outlines and pins
BODY = (255, 255, 246)        # filled part bodies
TAG = (226, 234, 252)         # pale blue servo tags
SCH_PALETTE = [
    BG, GRID_C, INK, WIRE, PART, BODY, TAG,
    (72, 71, 62), (134, 132, 116), (192, 190, 168),   # text on paper
    (96, 100, 160), (170, 176, 210),                  # wire edges
    (200, 120, 100), (230, 180, 160),                 # part edges
    (120, 124, 140), (180, 186, 210),                 # text on tags
]
assert len(SCH_PALETTE) == 16 and len(set(SCH_PALETTE)) == 16

LABEL = 11      # px size for pin names, values and tags
SMALL = 10      # pin numbers


class Sheet:
    def __init__(self):
        self.img = Image.new("RGB", (SCH_W, SCH_H), BG)
        self.d = ImageDraw.Draw(self.img)
        for x in range(0, SCH_W, GRID):
            self.d.line((x, 0, x, SCH_H - 1), fill=GRID_C)
        for y in range(0, SCH_H, GRID):
            self.d.line((0, y, SCH_W - 1, y), fill=GRID_C)

    # Wires are 2 px wide, covering the grid line and the pixel after it, so
    # corners and T-joins built from separate segments meet exactly.
    def hline(self, x1, x2, y, color=WIRE):
        x1, x2 = sorted((x1, x2))
        self.d.rectangle((x1, y, x2 + 1, y + 1), fill=color)

    def vline(self, x, y1, y2, color=WIRE):
        y1, y2 = sorted((y1, y2))
        self.d.rectangle((x, y1, x + 1, y2 + 1), fill=color)

    def path(self, pts, color=WIRE):
        for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
            if ya == yb:
                self.hline(xa, xb, ya, color)
            elif xa == xb:
                self.vline(xa, ya, yb, color)
            else:
                raise ValueError("wires run along the grid only")

    def dot(self, x, y):
        self.d.ellipse((x - 3, y - 3, x + 4, y + 4), fill=WIRE)

    def text(self, x, y, s, fnt=None, fill=INK, halign="l", valign="m",
             halo=BG):
        return put_text(self.d, x, y, s, fnt or sans(LABEL), fill, halign,
                        valign, halo)

    # -- symbols ----------------------------------------------------------

    def ground(self, x, y):
        """Ground symbol hanging below a lead that ends at (x, y)."""
        for i, half in enumerate((9, 6, 3)):
            yy = y + i * 4
            self.d.rectangle((x - half + 1, yy, x + half, yy + 1), fill=WIRE)

    def power(self, x, y, up=True, name="VCC"):
        """Supply bar at (x, y) with the net name beyond it."""
        self.d.rectangle((x - 9, y, x + 10, y + 1), fill=WIRE)
        if up:
            self.text(x + 1, y - 4, name, sans_bold(LABEL), halign="c",
                      valign="b")
        else:
            self.text(x + 1, y + 6, name, sans_bold(LABEL), halign="c",
                      valign="t")

    def no_connect(self, x, y):
        self.d.line((x - 4, y - 4, x + 5, y + 5), fill=WIRE, width=2)
        self.d.line((x - 4, y + 5, x + 5, y - 4), fill=WIRE, width=2)

    def resistor_h(self, x1, x2, y):
        """Zig-zag resistor body between x1 and x2 on row y."""
        n = 6
        step = (x2 - x1) / n
        pts = [(x1, y + 0.5)]
        for i in range(n):
            pts.append((x1 + step * (i + 0.5), y + 0.5 + (-6 if i % 2 == 0 else 6)))
        pts.append((x2, y + 0.5))
        self.d.line(pts, fill=PART, width=2, joint="curve")

    def resistor_v(self, x, y1, y2):
        n = 6
        step = (y2 - y1) / n
        pts = [(x + 0.5, y1)]
        for i in range(n):
            pts.append((x + 0.5 + (6 if i % 2 == 0 else -6), y1 + step * (i + 0.5)))
        pts.append((x + 0.5, y2))
        self.d.line(pts, fill=PART, width=2, joint="curve")

    def tag(self, x_wire, y, name, pointing_right):
        """Off-sheet connector: a flag that points the way the signal goes."""
        fnt = sans(LABEL)
        w = text_width(fnt, name) + 20
        h = 6                  # leaves a gap between flags on adjacent rows
        if pointing_right:
            x0, x1 = x_wire, x_wire + w
            poly = [(x0, y - h), (x1 - 7, y - h), (x1, y + 0.5),
                    (x1 - 7, y + h + 1), (x0, y + h + 1)]
            tx = x0 + 6
        else:
            x0, x1 = x_wire - w, x_wire
            poly = [(x0, y + 0.5), (x0 + 7, y - h), (x1 + 1, y - h),
                    (x1 + 1, y + h + 1), (x0 + 7, y + h + 1)]
            tx = x0 + 12
        self.d.polygon(poly, fill=TAG, outline=WIRE)
        put_text(self.d, tx, y + 1, name, fnt, INK, "l", "m")
        return (x0, y - h, x1, y + h + 1)


def draw_schematic():
    s = Sheet()
    d = s.d
    lab = sans(LABEL)
    num = sans(SMALL)
    bold = sans_bold(12)

    # ---- U1 ---------------------------------------------------------------
    bx0, by0, bx1, by1 = 180, 198, 396, 414       # chip body
    pin_len = 36
    lx, rx = bx0 - pin_len, bx1 + pin_len        # pin ends, where wires attach
    left_pins = [  # (number, name, row)
        ("16", "OSC1/CLKIN", 252),
        ("4", "MCLR", 270),
        ("17", "RA0", 288),
        ("18", "RA1", 306),
        ("1", "RA2", 324),
        ("2", "RA3", 342),
        ("3", "RA4/T0CKI", 360),
        ("6", "RB0/INT", 378),
    ]
    right_pins = [
        ("15", "OSC2/CLKOUT", 252),
        ("7", "RB1", 270),
        ("8", "RB2", 288),
        ("9", "RB3", 306),
        ("10", "RB4", 324),
        ("11", "RB5", 342),
        ("12", "RB6", 360),
        ("13", "RB7", 378),
    ]
    bottom_pins = [("5", "VSS", 252), ("14", "VCC", 324)]

    d.rectangle((bx0, by0, bx1 + 1, by1 + 1), fill=BODY)
    d.rectangle((bx0, by0, bx1 + 1, by1 + 1), outline=PART, width=2)
    s.text((bx0 + bx1) // 2 + 1, by0 + 10, "U1", bold, halign="c", valign="t",
           halo=None)
    s.text((bx0 + bx1) // 2 + 1, by0 + 28, "PIC16F84-04/P(18)", lab,
           halign="c", valign="t", halo=None)

    for number, name, y in left_pins:
        if name == "MCLR":
            # Active-low reset: inversion bubble at the body edge.
            s.hline(lx, bx0 - 9, y, PART)
            d.ellipse((bx0 - 9, y - 3, bx0 - 1, y + 4), outline=PART, width=2)
        else:
            s.hline(lx, bx0, y, PART)
        s.text(bx0 - 6, y - 3, number, num, halign="r", valign="b", halo=None)
        ink = s.text(bx0 + 5, y + 1, name, lab, halo=None)
        if name == "MCLR":
            d.line((ink[0], ink[1] - 2, ink[2], ink[1] - 2), fill=INK)
    for number, name, y in right_pins:
        s.hline(bx1, rx, y, PART)
        s.text(bx1 + 6, y - 3, number, num, halign="l", valign="b", halo=None)
        s.text(bx1 - 4, y + 1, name, lab, halign="r", halo=None)
    pin_bottom = by1 + pin_len
    for number, name, x in bottom_pins:
        s.vline(x, by1, pin_bottom, PART)
        s.text(x + 6, by1 + 10, number, num, halign="l", valign="t", halo=None)
        s.text(x + 1, by1 - 5, name, lab, halign="c", valign="b", halo=None)

    # ---- Y1: three-terminal resonator above the chip -----------------------
    yy = 144
    yc = 288                       # centre of the resonator
    s.path([(lx, 252), (lx, yy), (yc - 18, yy)])
    s.path([(rx, 252), (rx, yy), (yc + 18, yy)])
    # Body: crystal plates with the internal load caps implied by the
    # enclosure; the middle terminal leaves the bottom of the enclosure.
    d.rectangle((yc - 18, yy - 16, yc + 19, yy + 17), fill=BODY, outline=PART,
                width=1)
    s.hline(yc - 18, yc - 8, yy, PART)
    s.hline(yc + 9, yc + 19, yy, PART)
    d.rectangle((yc - 8, yy - 10, yc - 7, yy + 11), fill=PART)
    d.rectangle((yc + 8, yy - 10, yc + 9, yy + 11), fill=PART)
    d.rectangle((yc - 4, yy - 12, yc + 5, yy + 13), outline=PART, width=2)
    s.vline(yc, yy + 17, 180)
    s.ground(yc, 180)
    s.text(yc + 1, yy - 36, "Y1", bold, halign="c", valign="b")
    s.text(yc + 1, yy - 22, "4MHz Ceramic Resonator", lab, halign="c",
           valign="b")

    # ---- R1: MCLR pull-up to VCC --------------------------------------------
    r1x = 108
    s.path([(lx, 270), (r1x, 270), (r1x, 234)])
    s.resistor_v(r1x, 198, 234)
    s.vline(r1x, 180, 198)
    s.power(r1x, 180, up=True)
    s.text(r1x - 12, 208, "R1", bold, halign="r", valign="b")
    s.text(r1x - 12, 224, "4.7K", lab, halign="r", valign="b")

    # ---- P1: DB9 from the PC, top right --------------------------------------
    p_order = ["5", "9", "4", "8", "3", "7", "2", "6", "1"]
    p_top = 54
    cx = 504                           # column of the contact circles
    stub_end = 468
    rows = {n: p_top + i * GRID for i, n in enumerate(p_order)}
    body = [(486, p_top - 16), (540, p_top - 8), (540, rows["1"] + 8),
            (486, rows["1"] + 16)]
    d.polygon(body, fill=BODY, outline=PART, width=2)
    for n, y in rows.items():
        s.hline(stub_end, cx - 4, y, PART)
        d.ellipse((cx - 4, y - 3, cx + 5, y + 4), outline=PART, width=2)
        s.text(cx + 12, y + 1, n, num, halign="l", halo=None)
    s.text(513, p_top - 40, "P1", bold, halign="c", valign="b")
    s.text(513, p_top - 24, "DB9 From PC", lab, halign="c", valign="b")

    # Pin 5: signal ground.
    s.path([(stub_end, rows["5"]), (432, rows["5"]), (432, 72)])
    s.ground(432, 72)
    # Pin 3: serial data, over the top of the sheet to R2 at the left.
    s.path([(stub_end, rows["3"]), (396, rows["3"]), (396, 36), (36, 36),
            (36, 288), (72, 288)])
    s.text(54, 30, "Serial Data from PC", lab, halign="l", valign="b")

    # ---- R2: series resistor into RA0 ----------------------------------------
    s.resistor_h(72, 108, 288)
    s.hline(108, lx, 288)
    s.text(90, 302, "R2", bold, halign="c", valign="t")
    s.text(90, 318, "22K", lab, halign="c", valign="t")

    # ---- Unused inputs --------------------------------------------------------
    for _, name, y in left_pins:
        if name in ("RA1", "RA2", "RA3", "RA4/T0CKI"):
            s.no_connect(lx, y)

    # ---- Servo outputs --------------------------------------------------------
    s.hline(lx - 18, lx, 378)
    s.tag(lx - 18, 378, "To Servo #1", pointing_right=False)
    for i, (_, name, y) in enumerate(right_pins[1:], start=2):
        s.hline(rx, rx + 18, y)
        box = s.tag(rx + 18, y, "To Servo #%d" % i, pointing_right=True)
        assert box[3] < KEEP_CLEAR_Y and box[2] < SCH_W - 4

    # ---- Supply and decoupling below the chip --------------------------------
    vss_x, vcc_x = bottom_pins[0][2], bottom_pins[1][2]
    cy = 468
    s.vline(vss_x, pin_bottom, 504)
    s.ground(vss_x, 504)
    s.vline(vcc_x, pin_bottom, 504)
    s.power(vcc_x, 504, up=False)
    s.hline(vss_x, 283, cy)
    s.hline(293, vcc_x, cy)
    d.rectangle((282, cy - 9, 283, cy + 10), fill=PART)
    d.rectangle((293, cy - 9, 294, cy + 10), fill=PART)
    s.dot(vss_x, cy)
    s.dot(vcc_x, cy)
    s.text(288, cy - 14, "C1", bold, halign="c", valign="b")
    s.text(288, cy + 15, "0.1uF", lab, halign="c", valign="t")

    pal_img = Image.new("P", (1, 1))
    pal_img.putpalette([c for rgb in SCH_PALETTE for c in rgb])
    out = s.img.quantize(palette=pal_img, dither=Image.Dither.NONE)

    # The lower right corner is reserved for the dialog's button.
    bg_i = SCH_PALETTE.index(BG)
    grid_i = SCH_PALETTE.index(GRID_C)
    region = out.crop((KEEP_CLEAR_X + 1, KEEP_CLEAR_Y + 1, SCH_W, SCH_H))
    hist = region.histogram()
    stray = [i for i, n in enumerate(hist) if n and i not in (bg_i, grid_i)]
    assert not stray, "drawing strays into the button corner: %r" % stray
    return out


# ---------------------------------------------------------------------------
# Seal

SEAL_SIZE = 108
SS = 4                          # supersampling factor for smooth edges
SEAL_BG = (250, 247, 238)       # off-white
GOLD_DARK = (150, 104, 22)
GOLD = (214, 166, 52)
GOLD_LIGHT = (246, 214, 120)
GOLD_INK = (110, 72, 10)


def curved_text(canvas, text, fnt, cx, cy, radius, centre_deg, fill):
    """Letters on an arc, upright, reading clockwise over the top."""
    # The bitmap fallback font has one small size; blow its glyphs up to
    # roughly the supersampled scale so the slogan is not lost.
    scale = 1 if hasattr(fnt, "size") else SS
    widths = [scale * text_width(fnt, ch if ch != " " else "I") for ch in text]
    spacing = 0.9 * SS
    total = sum(widths) + spacing * (len(text) - 1)
    # Arc length to angle (degrees) at this radius.
    span = math.degrees(total / radius)
    angle = centre_deg - span / 2
    for ch, w in zip(text, widths):
        mid = angle + math.degrees((w / 2) / radius)
        if ch != " ":
            cell = 2 * max(fnt.getbbox("W")[2:])
            glyph = Image.new("L", (cell, cell), 0)
            put_text(ImageDraw.Draw(glyph), cell // 2, cell // 2, ch, fnt, 255,
                     "c", "m")
            size = cell * scale
            glyph = glyph.resize((size, size), Image.Resampling.BICUBIC)
            rot = glyph.rotate(-mid, resample=Image.Resampling.BICUBIC)
            rad = math.radians(mid)
            px = cx + radius * math.sin(rad)
            py = cy - radius * math.cos(rad)
            canvas.paste(Image.new("RGB", rot.size, fill),
                         (int(round(px - size / 2)), int(round(py - size / 2))),
                         rot)
        angle += math.degrees((w + spacing) / radius)


def draw_seal():
    n = SEAL_SIZE * SS
    c = n / 2
    img = Image.new("RGB", (n, n), SEAL_BG)
    d = ImageDraw.Draw(img)

    # Sawtooth rim: a many-pointed star behind the disc.
    teeth = 36
    outer, inner = 53.0 * SS, 47.0 * SS
    star = []
    for i in range(teeth * 2):
        r = outer if i % 2 == 0 else inner
        a = math.pi * i / teeth
        star.append((c + r * math.sin(a), c - r * math.cos(a)))
    d.polygon(star, fill=GOLD_DARK)
    shrink = [(c + (x - c) * 0.955, c + (y - c) * 0.955) for x, y in star]
    d.polygon(shrink, fill=GOLD)

    def disc(r, **kw):
        d.ellipse((c - r, c - r, c + r, c + r), **kw)

    disc(45 * SS, fill=GOLD_DARK)
    disc(43.5 * SS, fill=GOLD_LIGHT)
    disc(42 * SS, fill=GOLD)
    disc(29 * SS, fill=GOLD_DARK)
    disc(27.5 * SS, fill=GOLD_LIGHT)

    # Slogan in the band between the rings.
    band = sans_bold(9 * SS)
    curved_text(img, "SERVO PRECISION", band, c, c, 32.5 * SS, 0, GOLD_INK)
    # Small stars closing the band at the bottom.
    for deg in (145, 180, 215):
        a = math.radians(deg)
        sx = c + 35.5 * SS * math.sin(a)
        sy = c - 35.5 * SS * math.cos(a)
        pts = []
        for i in range(10):
            r = (3.2 if i % 2 == 0 else 1.3) * SS
            t = math.pi * i / 5
            pts.append((sx + r * math.sin(t), sy - r * math.cos(t)))
        d.polygon(pts, fill=GOLD_INK)

    # Centre: a servo horn seen from above, the program's whole subject.
    arm_w = 6 * SS
    arm_l = 21 * SS
    horn = Image.new("L", (n, n), 0)
    hd = ImageDraw.Draw(horn)
    hd.rounded_rectangle((c - arm_l, c - arm_w, c + arm_l, c + arm_w),
                         radius=arm_w, fill=255)
    hd.ellipse((c - 10 * SS, c - 10 * SS, c + 10 * SS, c + 10 * SS), fill=255)
    horn = horn.rotate(-30, resample=Image.Resampling.BICUBIC, center=(c, c))
    img.paste(Image.new("RGB", (n, n), GOLD_DARK), (0, 0), horn)
    hd2 = Image.new("L", (n, n), 0)
    h2 = ImageDraw.Draw(hd2)
    for k in (-3, -2, -1, 1, 2, 3):
        hx = c + k * 5.2 * SS
        r = 1.3 * SS
        h2.ellipse((hx - r, c - r, hx + r, c + r), fill=255)
    h2.ellipse((c - 6 * SS, c - 6 * SS, c + 6 * SS, c + 6 * SS), fill=255)
    hd2 = hd2.rotate(-30, resample=Image.Resampling.BICUBIC, center=(c, c))
    img.paste(Image.new("RGB", (n, n), GOLD_LIGHT), (0, 0), hd2)
    disc(3 * SS, fill=GOLD_DARK)

    small = img.resize((SEAL_SIZE, SEAL_SIZE), Image.Resampling.LANCZOS)
    # At most 255 colours so index 255 stays free for the transparent entry.
    q = small.quantize(colors=255, method=Image.Quantize.MEDIANCUT,
                       dither=Image.Dither.NONE)
    pal = q.getpalette()[: 255 * 3]
    pal += [0] * (255 * 3 - len(pal))
    pal += list(SEAL_BG)          # what a viewer shows if it ignores alpha
    q.putpalette(pal)
    assert q.histogram()[255] == 0
    return q


# ---------------------------------------------------------------------------
# Program icon: the knob of the main window on a light panel, drawn from the
# same proportions as ui/knob.cpp (its lengths are for a 73-pixel knob) in
# the colours of Qt's default light palette.

ICON_SIZES = (48, 128, 256)
ICON_CANVAS = 256              # the SVG's view box; PNG sizes scale from it
ICON_SS = 4                    # supersampling of the largest PNG

PANEL_INSET = 8                # free border round the panel, as icon themes do
PANEL_RADIUS = 44
PANEL_TOP = (252, 252, 251)
PANEL_BOTTOM = (222, 222, 219)
DARK = (159, 159, 159)         # QPalette Dark
MID = (184, 184, 184)          # QPalette Mid: the groove
HIGHLIGHT = (48, 140, 198)     # QPalette Highlight: the groove up to the value
BUTTON_TEXT = (0, 0, 0)
TICK = (64, 64, 64)            # button text at 75% on the panel
CAP_LIGHT = (255, 255, 255)    # button colour lighter(118)
CAP_SHADE = (191, 191, 191)    # button colour darker(125)

KNOB_SCALE = 3.2               # 73-pixel design units to view-box units
START_ANGLE, SWEEP = 240.0, 300.0
TICK_OUTER, MAJOR_INNER, MINOR_INNER = 32.5, 27.5, 29.5
TICK_INTERVALS = 20
TRACK_RADIUS, TRACK_WIDTH = 24.0, 3.0
CAP_RADIUS = 19.5
POINTER_INNER, POINTER_OUTER, POINTER_WIDTH = 5.5, 15.5, 3.0
ICON_VALUE = 0.62              # where the icon's knob stands: up and right


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.cos(a), cy - r * math.sin(a)


def icon_ticks():
    """(outer point, inner point, width) of each tick, in view-box units."""
    c = ICON_CANVAS / 2
    k = KNOB_SCALE
    for i in range(TICK_INTERVALS + 1):
        major = i % 2 == 0
        deg = START_ANGLE - SWEEP * i / TICK_INTERVALS
        inner = MAJOR_INNER if major else MINOR_INNER
        yield (polar(c, c, TICK_OUTER * k, deg), polar(c, c, inner * k, deg),
               (1.5 if major else 1.0) * k)


def value_angle():
    return START_ANGLE - ICON_VALUE * SWEEP


def draw_icon_master():
    """The icon at ICON_CANVAS * ICON_SS pixels, RGBA."""
    f = ICON_SS
    n = ICON_CANVAS * f
    c = n / 2
    k = KNOB_SCALE * f
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))

    # Panel: a top-to-bottom gradient inside a rounded square with a dark rim.
    mask = Image.new("L", (n, n), 0)
    box = (PANEL_INSET * f, PANEL_INSET * f, n - PANEL_INSET * f - 1,
           n - PANEL_INSET * f - 1)
    ImageDraw.Draw(mask).rounded_rectangle(box, radius=PANEL_RADIUS * f,
                                           fill=255)
    shade = Image.new("RGBA", (1, n))
    for y in range(n):
        t = y / (n - 1)
        shade.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in
                                     zip(PANEL_TOP, PANEL_BOTTOM)) + (255,))
    img.paste(shade.resize((n, n)), (0, 0), mask)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle(box, radius=PANEL_RADIUS * f, outline=DARK,
                        width=2 * f)

    def bar(p, q, width, fill, round_caps):
        (x1, y1), (x2, y2) = p, q
        length = math.hypot(x2 - x1, y2 - y1)
        nx, ny = -(y2 - y1) / length * width / 2, (x2 - x1) / length * width / 2
        d.polygon([(x1 + nx, y1 + ny), (x2 + nx, y2 + ny),
                   (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)], fill=fill)
        if round_caps:
            for x, y in p, q:
                d.ellipse((x - width / 2, y - width / 2, x + width / 2,
                           y + width / 2), fill=fill)

    for p, q, width in icon_ticks():
        bar((p[0] * f, p[1] * f), (q[0] * f, q[1] * f), width * f, TICK, False)

    def arc(start, end, fill):
        # Pillow counts degrees clockwise from three o'clock.
        r = TRACK_RADIUS * k
        w = TRACK_WIDTH * k
        d.arc((c - r - w / 2, c - r - w / 2, c + r + w / 2, c + r + w / 2),
              -start, -end, fill=fill, width=round(w))
        for deg in start, end:
            x, y = polar(c, c, r, deg)
            d.ellipse((x - w / 2, y - w / 2, x + w / 2, y + w / 2), fill=fill)

    arc(START_ANGLE, START_ANGLE - SWEEP, MID)
    arc(START_ANGLE, value_angle(), HIGHLIGHT)

    # Cap, lit from the upper left.
    r = CAP_RADIUS * k
    gx, gy = polar(c, c, r * 0.5, 135.0)
    reach = r * 1.6
    cap = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    left, top = int(c - r) - 1, int(c - r) - 1
    for y in range(top, int(c + r) + 2):
        for x in range(left, int(c + r) + 2):
            t = min(1.0, math.hypot(x + 0.5 - gx, y + 0.5 - gy) / reach)
            cap.putpixel((x, y), tuple(round(a + (b - a) * t) for a, b in
                                       zip(CAP_LIGHT, CAP_SHADE)) + (255,))
    disc = Image.new("L", (n, n), 0)
    ImageDraw.Draw(disc).ellipse((c - r, c - r, c + r, c + r), fill=255)
    img.paste(cap, (0, 0), disc)
    d.ellipse((c - r, c - r, c + r, c + r), outline=DARK, width=round(1.5 * f))

    bar(polar(c, c, POINTER_INNER * k, value_angle()),
        polar(c, c, POINTER_OUTER * k, value_angle()), POINTER_WIDTH * k,
        BUTTON_TEXT, True)
    return img


def icon_svg():
    """The same drawing as vector graphics, in a 256-unit view box."""
    c = ICON_CANVAS / 2
    k = KNOB_SCALE

    def hexc(rgb):
        return "#%02x%02x%02x" % rgb

    def num(v):
        return ("%.2f" % v).rstrip("0").rstrip(".")

    def arc_path(start, end):
        r = TRACK_RADIUS * k
        x1, y1 = polar(c, c, r, start)
        x2, y2 = polar(c, c, r, end)
        large = 1 if start - end > 180 else 0
        return "M %s %s A %s %s 0 %d 1 %s %s" % (
            num(x1), num(y1), num(r), num(r), large, num(x2), num(y2))

    gx, gy = polar(c, c, CAP_RADIUS * k * 0.5, 135.0)
    side = ICON_CANVAS - 2 * PANEL_INSET
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
        'viewBox="0 0 %d %d">' % ((ICON_CANVAS,) * 4),
        '  <title>Quorvane</title>',
        '  <defs>',
        '    <linearGradient id="panel" x1="0" y1="0" x2="0" y2="1">',
        '      <stop offset="0" stop-color="%s"/>' % hexc(PANEL_TOP),
        '      <stop offset="1" stop-color="%s"/>' % hexc(PANEL_BOTTOM),
        '    </linearGradient>',
        '    <radialGradient id="cap" gradientUnits="userSpaceOnUse" '
        'cx="%s" cy="%s" r="%s">' % (num(gx), num(gy),
                                     num(CAP_RADIUS * k * 1.6)),
        '      <stop offset="0" stop-color="%s"/>' % hexc(CAP_LIGHT),
        '      <stop offset="1" stop-color="%s"/>' % hexc(CAP_SHADE),
        '    </radialGradient>',
        '  </defs>',
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" '
        'fill="url(#panel)" stroke="%s" stroke-width="2"/>' % (
            num(PANEL_INSET + 1), num(PANEL_INSET + 1), num(side - 2),
            num(side - 2), num(PANEL_RADIUS), hexc(DARK)),
        '  <g stroke="%s" stroke-linecap="butt">' % hexc(TICK),
    ]
    for (x1, y1), (x2, y2), width in icon_ticks():
        lines.append('    <line x1="%s" y1="%s" x2="%s" y2="%s" '
                     'stroke-width="%s"/>' % (num(x1), num(y1), num(x2),
                                              num(y2), num(width)))
    px1, py1 = polar(c, c, POINTER_INNER * k, value_angle())
    px2, py2 = polar(c, c, POINTER_OUTER * k, value_angle())
    lines += [
        '  </g>',
        '  <g fill="none" stroke-width="%s" stroke-linecap="round">'
        % num(TRACK_WIDTH * k),
        '    <path d="%s" stroke="%s"/>' % (
            arc_path(START_ANGLE, START_ANGLE - SWEEP), hexc(MID)),
        '    <path d="%s" stroke="%s"/>' % (
            arc_path(START_ANGLE, value_angle()), hexc(HIGHLIGHT)),
        '  </g>',
        '  <circle cx="%s" cy="%s" r="%s" fill="url(#cap)" stroke="%s" '
        'stroke-width="1.5"/>' % (num(c), num(c), num(CAP_RADIUS * k),
                                  hexc(DARK)),
        '  <line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" '
        'stroke-width="%s" stroke-linecap="round"/>' % (
            num(px1), num(py1), num(px2), num(py2), hexc(BUTTON_TEXT),
            num(POINTER_WIDTH * k)),
        '</svg>',
    ]
    return "\n".join(lines) + "\n"


def icon_png_path(size):
    return os.path.join(ASSETS, "quorvane-%d.png" % size)


ICON_SVG_PATH = os.path.join(ASSETS, "quorvane.svg")


def check_icon(size):
    with Image.open(icon_png_path(size)) as im:
        assert im.format == "PNG" and im.mode == "RGBA", (im.format, im.mode)
        assert im.size == (size, size)
        # See-through corners, a solid face under the cap.
        assert im.getpixel((0, 0))[3] == 0
        assert im.getpixel((size // 2, size // 2))[3] == 255


def check_icon_svg():
    root = ElementTree.parse(ICON_SVG_PATH).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
    assert root.get("viewBox") == "0 0 %d %d" % (ICON_CANVAS, ICON_CANVAS)


# ---------------------------------------------------------------------------
# Reading the files back


def parse_gif(data):
    """Walk the block structure; returns (header fields, list of blocks)."""
    assert data[:3] == b"GIF", "not a GIF"
    info = {"version": data[3:6]}
    w, h, packed, _bg, _ratio = struct.unpack("<HHBBB", data[6:13])
    info.update(width=w, height=h, gct_flag=bool(packed & 0x80),
                gct_bits=packed & 0x07)
    pos = 13
    if info["gct_flag"]:
        pos += 3 * (2 << info["gct_bits"])
    blocks = []
    while True:
        kind = data[pos]
        if kind == 0x3B:
            break
        if kind == 0x21:
            label = data[pos + 1]
            pos += 2
            body = b""
            while data[pos]:
                body += data[pos + 1: pos + 1 + data[pos]]
                pos += 1 + data[pos]
            pos += 1
            blocks.append(("ext", label, body))
        elif kind == 0x2C:
            flags = data[pos + 9]
            pos += 10
            if flags & 0x80:
                pos += 3 * (2 << (flags & 0x07))
            pos += 1                               # LZW minimum code size
            while data[pos]:
                pos += 1 + data[pos]
            pos += 1
            blocks.append(("image", flags, None))
        else:
            raise AssertionError("unexpected GIF block 0x%02x" % kind)
    assert pos == len(data) - 1, "data after the trailer"
    return info, blocks


def check_schematic(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:6] == b"GIF87a", data[:6]
    info, blocks = parse_gif(data)
    assert (info["width"], info["height"]) == (SCH_W, SCH_H)
    assert info["gct_flag"] and info["gct_bits"] == 3     # 16 entries
    assert not [b for b in blocks if b[0] == "ext"], "87a has no extensions"
    images = [b for b in blocks if b[0] == "image"]
    assert len(images) == 1 and not images[0][1] & 0x40, "must not interlace"
    with Image.open(path) as im:
        assert im.size == (SCH_W, SCH_H) and "transparency" not in im.info


def check_seal(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:6] == b"GIF89a", data[:6]
    info, blocks = parse_gif(data)
    assert (info["width"], info["height"]) == (SEAL_SIZE, SEAL_SIZE)
    assert info["gct_flag"] and info["gct_bits"] == 7     # 256 entries
    gces = [b for b in blocks if b[0] == "ext" and b[1] == 0xF9]
    assert len(gces) == 1
    gce = gces[0][2]
    assert len(gce) == 4 and gce[0] & 0x01 and gce[3] == 255, gce
    images = [b for b in blocks if b[0] == "image"]
    assert len(images) == 1 and images[0][1] & 0x40, "must interlace"
    with Image.open(path) as im:
        assert im.size == (SEAL_SIZE, SEAL_SIZE) and im.mode == "P"
        assert im.info.get("transparency") == 255
        assert im.histogram()[255] == 0, "a pixel uses the transparent index"


def main():
    os.makedirs(ASSETS, exist_ok=True)

    sch = draw_schematic()
    sch.save(SCHEMATIC_PATH, format="GIF", interlace=False, optimize=False)
    check_schematic(SCHEMATIC_PATH)

    seal = draw_seal()
    seal.save(SEAL_PATH, format="GIF", interlace=True, transparency=255,
              optimize=False)
    check_seal(SEAL_PATH)

    master = draw_icon_master()
    for size in ICON_SIZES:
        icon = master.resize((size, size), Image.Resampling.LANCZOS)
        icon.save(icon_png_path(size), format="PNG", optimize=False)
        check_icon(size)
    with open(ICON_SVG_PATH, "w", encoding="utf-8", newline="\n") as f:
        f.write(icon_svg())
    check_icon_svg()

    written = [SCHEMATIC_PATH, SEAL_PATH]
    written += [icon_png_path(size) for size in ICON_SIZES] + [ICON_SVG_PATH]
    for p in written:
        print("wrote", os.path.relpath(p, os.path.join(HERE, os.pardir)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
