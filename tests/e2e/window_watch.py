#!/usr/bin/env python3
"""Watches a window until it shows what a test waits for.

Usage: window_watch.py [--ready FILE] [--press KEY] WINDOW MS WHAT...

WHAT is RECT=RRGGBB, where RECT is X,Y (one pixel) or X,Y,W,H in the client
area of WINDOW (an X window id), read from the screen as it shows them,
windows above included: every pixel of RECT has that colour; or
caption:TEXT: the window's caption begins with TEXT. Every WHAT must hold in
the same look. Looks every 10 ms for at most MS milliseconds; once seen,
prints the time at the end of the look that saw it (milliseconds since the
epoch) and exits 0, else prints what the last look saw and exits 1.

A state that lasts a moment (the bell overlay's three seconds, half a second
of the cursor's blink) is missed by a test that takes screenshots with
separate programs, which on a loaded machine may each take longer than that,
and the time a change was seen is late by as much; one process that keeps its
connection looks often enough. With --ready, FILE is made once the first look
has been taken: a test that starts the watch, waits for FILE and only then
acts cannot miss what its action shows.

With --press, the watch itself types KEY (a key name such as z or Return,
pressed and released through the XTEST extension) after its first look, and
prints the time of the press as a second line: a test that times how soon
the window answers a key counts from when the key went out, not from when a
program started to send it would have run.
"""

import ctypes
import sys
import time
from ctypes import POINTER, byref, c_char_p, c_int, c_long, c_uint, c_ulong, c_void_p


class XImage(ctypes.Structure):
    # The leading members of Xlib's XImage, up to the colour masks.
    _fields_ = [
        ("width", c_int), ("height", c_int), ("xoffset", c_int), ("format", c_int),
        ("data", c_void_p), ("byte_order", c_int), ("bitmap_unit", c_int),
        ("bitmap_bit_order", c_int), ("bitmap_pad", c_int), ("depth", c_int),
        ("bytes_per_line", c_int), ("bits_per_pixel", c_int),
        ("red_mask", c_ulong), ("green_mask", c_ulong), ("blue_mask", c_ulong),
    ]


ZPixmap = 2
AllPlanes = c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)
AnyPropertyType = 0

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = c_void_p
x.XOpenDisplay.argtypes = [c_char_p]
x.XDefaultRootWindow.restype = c_ulong
x.XDefaultRootWindow.argtypes = [c_void_p]
x.XInternAtom.restype = c_ulong
x.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]
x.XTranslateCoordinates.argtypes = [c_void_p, c_ulong, c_ulong, c_int, c_int,
                                    POINTER(c_int), POINTER(c_int), POINTER(c_ulong)]
x.XGetImage.restype = POINTER(XImage)
x.XGetImage.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_ulong, c_int]
x.XGetPixel.restype = c_ulong
x.XGetPixel.argtypes = [POINTER(XImage), c_int, c_int]
x.XDestroyImage.argtypes = [POINTER(XImage)]
x.XGetWindowProperty.argtypes = [c_void_p, c_ulong, c_ulong, c_long, c_long, c_int, c_ulong,
                                 POINTER(c_ulong), POINTER(c_int), POINTER(c_ulong),
                                 POINTER(c_ulong), POINTER(c_void_p)]
x.XFree.argtypes = [c_void_p]
x.XStringToKeysym.restype = c_ulong
x.XStringToKeysym.argtypes = [c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [c_void_p, c_ulong]
x.XSync.argtypes = [c_void_p, c_int]

# A window that goes, or a rectangle off the screen, makes a look fail; it
# counts as not seen rather than ending the watch.
ERROR_HANDLER = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(ERROR_HANDLER)


def component(pixel, mask):
    shift = (mask & -mask).bit_length() - 1
    return ((pixel & mask) >> shift) * 255 // (mask >> shift)


def colour(img, px, py):
    p = x.XGetPixel(img, px, py)
    i = img.contents
    return "%02X%02X%02X" % (component(p, i.red_mask), component(p, i.green_mask),
                             component(p, i.blue_mask))


class Pixels:
    def __init__(self, arg):
        where, self.want = arg.split("=")
        self.want = self.want.upper()
        n = [int(v) for v in where.split(",")]
        self.rect = n + [1, 1] if len(n) == 2 else n

    def check(self, w):
        rx, ry, rw, rh = self.rect
        img = x.XGetImage(w.d, w.root, w.origin[0] + rx, w.origin[1] + ry, rw, rh,
                          AllPlanes, ZPixmap)
        name = "%d,%d,%d,%d" % (rx, ry, rw, rh)
        if not img:
            return "%s: not on the screen" % name
        other = {}
        for py in range(rh):
            for px in range(rw):
                c = colour(img, px, py)
                if c != self.want:
                    other[c] = other.get(c, 0) + 1
        x.XDestroyImage(img)
        if other:
            return "%s: %s instead of %s" % (
                name, ", ".join("%d %s" % (n, c) for c, n in sorted(other.items())), self.want)
        return None


class Caption:
    def __init__(self, text):
        self.text = text

    def check(self, w):
        caption = w.caption()
        if caption.startswith(self.text):
            return None
        return "caption '%s' instead of '%s...'" % (caption, self.text)


class Window:
    def __init__(self, wid):
        self.d = x.XOpenDisplay(None)
        if not self.d:
            sys.exit("cannot open the display")
        self.root = x.XDefaultRootWindow(self.d)
        self.wid = wid
        self.names = [x.XInternAtom(self.d, b"_NET_WM_NAME", 0),
                      x.XInternAtom(self.d, b"WM_NAME", 0)]
        self.origin = None

    def client_origin(self):
        ox, oy, child = c_int(), c_int(), c_ulong()
        if not x.XTranslateCoordinates(self.d, self.wid, self.root, 0, 0,
                                       byref(ox), byref(oy), byref(child)):
            return None
        return ox.value, oy.value

    def caption(self):
        for atom in self.names:
            kind, fmt, count, after, data = c_ulong(), c_int(), c_ulong(), c_ulong(), c_void_p()
            if x.XGetWindowProperty(self.d, self.wid, atom, 0, 1024, 0, AnyPropertyType,
                                    byref(kind), byref(fmt), byref(count), byref(after),
                                    byref(data)) != 0:
                continue
            if not data.value:
                continue
            text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
            x.XFree(data)
            if fmt.value == 8:
                return text
        return ""

    def press(self, key):
        """Presses and releases the key named key; the time it went out."""
        xtst = ctypes.CDLL("libXtst.so.6")
        xtst.XTestFakeKeyEvent.argtypes = [c_void_p, c_uint, c_int, c_ulong]
        code = x.XKeysymToKeycode(self.d, x.XStringToKeysym(key.encode()))
        if not code:
            sys.exit("no key %s on the keyboard" % key)
        at = time.time()
        xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        x.XSync(self.d, 0)
        return at

    def look(self, whats):
        """None when every WHAT holds; else what was seen instead."""
        self.origin = self.client_origin()
        if self.origin is None:
            return "the window is gone"
        seen = [s for s in (what.check(self) for what in whats) if s]
        # The window moved during the look: what was read may lie beside it.
        if self.client_origin() != self.origin:
            return "the window moved"
        return "; ".join(seen) or None


def main():
    args = sys.argv[1:]
    ready = press = pressed = None
    while args[:1] in (["--ready"], ["--press"]):
        if args[0] == "--ready":
            ready = args[1]
        else:
            press = args[1]
        args = args[2:]
    wid, ms = int(args[0], 0), int(args[1])
    whats = [Caption(a[len("caption:"):]) if a.startswith("caption:") else Pixels(a)
             for a in args[2:]]
    deadline = time.monotonic() + ms / 1000
    w = Window(wid)
    while True:
        seen = w.look(whats)
        at = time.time()  # later than what the look saw: no change is seen early
        if ready:
            open(ready, "w").close()
            ready = None
        if press:  # what was there before the key does not count
            pressed = w.press(press)
            press = None
            continue
        if seen is None:
            print(int(at * 1000))
            if pressed is not None:
                print(int(pressed * 1000))
            return 0
        if time.monotonic() >= deadline:
            print(seen)
            return 1
        time.sleep(0.01)


if __name__ == "__main__":
    sys.exit(main())
