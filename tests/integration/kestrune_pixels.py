# SPDX-License-Identifier: MIT
'''What the screen's own pixels say: the contrast of text against what it is
drawn on (WCAG 2's relative luminance), and how many rows of a list show.

Works on the harness's screenshots (Ppm: width, height, pixel(x, y),
region(x, y, w, h) yielding (x, y, (r, g, b))).
'''


def luminance(rgb):
    '''Relative luminance of an sRGB colour, 0 (black) to 1 (white).'''
    def channel(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    '''The contrast ratio of two colours, 1 to 21.'''
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def text_contrast(image, box):
    '''(ratio, background, ink) of the text in box: the box's most common
    colour is the background, the pixel farthest from it in contrast the
    text's own colour (the core of a stroke, not its smoothed edge).
    ratio is 1 where nothing is drawn on the background.'''
    counts = {}
    for _x, _y, p in image.region(*box):
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    ink = max(counts, key=lambda p: contrast(p, background))
    return contrast(ink, background), background, ink


def rows_shown(list_box, row_boxes):
    '''How many of the rows (x, y, w, h) lie wholly inside the list's box.'''
    lx, ly, lw, lh = list_box
    return sum(1 for x, y, w, h in row_boxes
               if w > 0 and h > 0 and y >= ly and y + h <= ly + lh and x >= lx and x + w <= lx + lw)
