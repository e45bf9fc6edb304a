# Makes the two sample pages of `make demo` (small PNGs, committed): a colour
# page with red and black text and graphics, and a monochrome page.
import struct, zlib

W, H = 210, 297

# A 5 x 7 font for the few letters the samples write.
FONT = {
    'V': ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    '7': ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'C': ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    ' ': ["00000"] * 7,
}


def page():
    return [[(255, 255, 255) for _ in range(W)] for _ in range(H)]


def rect(p, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            p[y][x] = c


def text(p, x, y, s, c, scale=2):
    for ch in s:
        for r, row in enumerate(FONT[ch]):
            for k, bit in enumerate(row):
                if bit == '1':
                    rect(p, x + k * scale, y + r * scale, x + (k + 1) * scale, y + (r + 1) * scale, c)
        x += 6 * scale


def lines(p, y, n, c):
    for i in range(n):
        rect(p, 20, y + i * 8, 190 - (i * 37) % 50, y + i * 8 + 3, c)


def ramp(p, y):
    for x in range(20, 190):
        v = int(255 * (x - 20) / 170)
        rect(p, x, y, x + 1, y + 16, (v, v, v))


def save(p, name):
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in p)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(name, 'wb').write(png)


RED, BLACK = (220, 20, 20), (0, 0, 0)
p = page()
text(p, 20, 20, "VMK731L", BLACK, 3)
text(p, 20, 50, "RED AND BLACK", RED, 2)
lines(p, 75, 6, BLACK)
rect(p, 20, 130, 100, 190, RED)          # red graphics
for i in range(0, 60, 6):                 # black grid over it
    rect(p, 20 + i, 130, 21 + i, 190, BLACK)
for y in range(130, 190):                 # a red disc
    for x in range(120, 190):
        if (x - 155) ** 2 + (y - 160) ** 2 < 30 ** 2:
            p[y][x] = RED
ramp(p, 210)
lines(p, 240, 5, BLACK)
save(p, "colour-page.png")

p = page()
text(p, 20, 20, "MONO", BLACK, 3)
lines(p, 55, 10, BLACK)
rect(p, 20, 150, 190, 152, BLACK)
rect(p, 60, 170, 150, 230, (128, 128, 128))
ramp(p, 245)
save(p, "mono-page.png")
