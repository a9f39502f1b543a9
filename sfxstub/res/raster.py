"""A palette canvas and the few drawing operations that the clip and the icon need.

Pixels are palette indices, rows top-down; the file writers turn them bottom-up as DIBs want.
"""

# Sixteen colours. Index 0 is the clip's background: the animation control takes the colour of the
# clip's corner pixel as transparent, so no other entry may have the same RGB. It is a light grey
# near the usual button face, so that a system that ignores transparency still shows a quiet
# background.
PALETTE = [
    (236, 236, 236),  # 0 background (transparent in the clip, masked out in the icon)
    (0, 0, 0),        # 1 outline
    (255, 255, 255),  # 2 paper
    (196, 196, 196),  # 3 paper fold
    (128, 128, 128),  # 4 shadow
    (255, 214, 72),   # 5 folder front
    (214, 160, 20),   # 6 folder back
    (150, 100, 0),    # 7 folder edge
    (40, 96, 200),    # 8 text lines
    (24, 160, 48),    # 9 arrow
    (150, 100, 56),   # 10 box side
    (206, 156, 96),   # 11 box front
    (110, 70, 32),    # 12 box inside
    (0, 100, 24),     # 13 arrow edge
    (170, 200, 240),  # 14 motion trail
    (90, 90, 90),     # 15 dark grey
]

BACKGROUND = 0
OUTLINE = 1
PAPER = 2
FOLD = 3
SHADOW = 4
FOLDER_FRONT = 5
FOLDER_BACK = 6
FOLDER_EDGE = 7
TEXT = 8
ARROW = 9
BOX_SIDE = 10
BOX_FRONT = 11
BOX_INSIDE = 12
ARROW_EDGE = 13
TRAIL = 14
DARK = 15


class Canvas:
    def __init__(self, width, height, fill=BACKGROUND):
        self.width = width
        self.height = height
        self.rows = [bytearray([fill]) * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def fill_rect(self, x0, y0, x1, y1, colour):
        """Fills [x0, x1] x [y0, y1], both ends included."""
        for y in range(max(y0, 0), min(y1, self.height - 1) + 1):
            for x in range(max(x0, 0), min(x1, self.width - 1) + 1):
                self.rows[y][x] = colour

    def frame_rect(self, x0, y0, x1, y1, colour):
        self.hline(x0, x1, y0, colour)
        self.hline(x0, x1, y1, colour)
        self.vline(x0, y0, y1, colour)
        self.vline(x1, y0, y1, colour)

    def box(self, x0, y0, x1, y1, inside, edge=OUTLINE):
        self.fill_rect(x0, y0, x1, y1, inside)
        self.frame_rect(x0, y0, x1, y1, edge)

    def hline(self, x0, x1, y, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y, colour)

    def vline(self, x, y0, y1, colour):
        for y in range(y0, y1 + 1):
            self.put(x, y, colour)

    def polygon(self, points, colour, edge=None):
        """Fills a polygon by testing each pixel centre against its edges (even-odd rule)."""
        ys = [p[1] for p in points]
        for y in range(max(int(min(ys)), 0), min(int(max(ys)) + 1, self.height)):
            cy = y + 0.5
            crossings = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= cy < by) or (by <= cy < ay):
                    crossings.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            crossings.sort()
            for left, right in zip(crossings[::2], crossings[1::2]):
                for x in range(max(int(left + 0.5), 0), min(int(right + 0.5), self.width)):
                    self.rows[y][x] = colour
        if edge is not None:
            for a, b in zip(points, points[1:] + points[:1]):
                self.line(a, b, edge)

    def line(self, a, b, colour):
        (x0, y0), (x1, y1) = (round(a[0]), round(a[1])), (round(b[0]), round(b[1]))
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)
