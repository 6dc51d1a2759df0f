#!/usr/bin/env python3
"""How promptly a window answers: _NET_WM_PING round trips, as a window
manager asks them to tell a hung window.

Usage: wm_ping.py WINDOW_ID SECONDS [INTERVAL_MS]

Sends a ping to the window every INTERVAL_MS (default 100) for SECONDS,
whether or not the earlier ones were answered, and times each answer. Prints
one line: pings sent, answered, answered within 500 ms, mean and longest
round trip in ms (unanswered pings count with the time until the end).
Needs only libX11 (through ctypes).
"""

import ctypes
import ctypes.util
import select
import sys
import time

ClientMessage = 33
SubstructureNotifyMask = 1 << 19


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def main():
    wid = int(sys.argv[1], 0)
    seconds = float(sys.argv[2])
    interval = (int(sys.argv[3]) if len(sys.argv) > 3 else 100) / 1000.0

    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]

    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    root = x.XDefaultRootWindow(dpy)
    protocols = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ping = x.XInternAtom(dpy, b"_NET_WM_PING", 0)
    # The window answers by sending the message back to the root window.
    x.XSelectInput(dpy, root, SubstructureNotifyMask)
    fd = x.XConnectionNumber(dpy)

    sent = {}  # stamp -> time sent
    trips = {}  # stamp -> round trip in seconds
    start = time.monotonic()
    end = start + seconds
    next_ping = start
    stamp = 1
    ev = XEvent()
    while True:
        now = time.monotonic()
        if now >= end:
            break
        if now >= next_ping:
            ev.xclient.type = ClientMessage
            ev.xclient.window = wid
            ev.xclient.message_type = protocols
            ev.xclient.format = 32
            ev.xclient.l[0] = ping
            ev.xclient.l[1] = stamp
            ev.xclient.l[2] = wid
            ev.xclient.l[3] = 0
            ev.xclient.l[4] = 0
            x.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev))
            x.XFlush(dpy)
            sent[stamp] = now
            stamp += 1
            next_ping += interval
        while x.XPending(dpy):
            x.XNextEvent(dpy, ctypes.byref(ev))
            if (ev.type == ClientMessage and ev.xclient.message_type == protocols and
                    ev.xclient.l[0] == ping and ev.xclient.l[1] in sent and
                    ev.xclient.l[1] not in trips):
                trips[ev.xclient.l[1]] = time.monotonic() - sent[ev.xclient.l[1]]
        wait = max(0.0, min(next_ping, end) - time.monotonic())
        select.select([fd], [], [], wait)

    all_trips = [trips.get(s, end - t) for s, t in sent.items()]
    late = sum(1 for t in all_trips if t > 0.5)
    print("pings %d answered %d within_500ms %d over_500ms %d mean_ms %.0f max_ms %.0f" %
          (len(sent), len(trips), len(sent) - late, late,
           1000 * sum(all_trips) / max(1, len(all_trips)), 1000 * max(all_trips, default=0)))


if __name__ == "__main__":
    main()
