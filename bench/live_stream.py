#!/usr/bin/env python3
"""The device of the whole-program benchmark: streams text and escape sequences.

Usage: live_stream.py DIR PHASE...    each PHASE is BYTES@RATE (RATE 0: flat out)

Creates a pty, writes the slave's path to DIR/path, then for each phase N
waits for the file DIR/go.N, streams BYTES bytes (paced at RATE bytes a
second, or as fast as the program drains the port), waits for the answers,
prints one result line and writes the seconds it took to DIR/done.N.

Drops are counted with ENQ: every ENQ_SPACING bytes of the stream carry one;
each ENQ that reaches the render pump is answered with ACK, and an ENQ lost
in a full ring is never answered. Lost ENQs times the spacing bound the bytes
dropped.
"""

import os
import random
import select
import sys
import time
import tty

ENQ_SPACING = 1024
WORDS = [b"PRINT", b"GOTO", b"10", b"FOR", b"I=1", b"TO", b"100", b"NEXT", b"REM", b"x$",
         b"hello", b"world", b"A(I)", b"=", b"+", b"GOSUB", b"2000", b"RETURN"]


def make_stream(total, seed):
    """Program-listing text with colours, cursor moves and erases."""
    rng = random.Random(seed)
    out = bytearray()
    since_enq = 0
    enqs = 0
    while len(out) < total:
        r = rng.random()
        if r < 0.15:
            piece = b"\x1b[%d;%dm" % (rng.choice([0, 1, 2, 7]), 30 + rng.randrange(8))
        elif r < 0.22:
            piece = b"\x1b[%d;%dH" % (1 + rng.randrange(24), 1 + rng.randrange(80))
        elif r < 0.26:
            piece = b"\x1b[K"
        elif r < 0.27:
            piece = b"\x1b[2J"
        else:
            line = b" ".join(rng.choice(WORDS) for _ in range(2 + rng.randrange(12)))
            piece = line[:78] + b"\r\n"
        out += piece
        since_enq += len(piece)
        if since_enq >= ENQ_SPACING:
            out += b"\x05"
            enqs += 1
            since_enq = 0
    out += b"\x1b[0m\x05"
    return bytes(out), enqs + 1


def wait_file(path):
    while not os.path.exists(path):
        select.select([], [], [], 0.05)


def stream(master, data, enqs, rate):
    acks = 0
    sent = 0
    start = time.monotonic()
    while sent < len(data):
        timeout = None
        if rate:
            timeout = max(0.0, start + sent / rate - time.monotonic())
        r, w, _ = select.select([master], [master] if timeout == 0.0 or not rate else [], [],
                                timeout if rate else 1.0)
        if master in r:
            acks += os.read(master, 65536).count(b"\x06")
        if master in w:
            end = len(data) if not rate else min(len(data), sent + 512)
            try:
                sent += os.write(master, data[sent:end])
            except BlockingIOError:
                pass
    # The answers: wait for all of them, or until they stop coming.
    last = time.monotonic()
    while acks < enqs and time.monotonic() - last < 3.0:
        r, _, _ = select.select([master], [], [], 0.1)
        if master in r:
            got = os.read(master, 65536).count(b"\x06")
            if got:
                acks += got
                last = time.monotonic()
    done = last if acks >= enqs else time.monotonic() - 3.0
    return done - start, acks


def main():
    d = sys.argv[1]
    phases = [tuple(int(x) for x in p.split("@")) for p in sys.argv[2:]]
    master, slave = os.openpty()
    path = os.ttyname(slave)
    tty.setraw(slave)
    os.close(slave)
    os.set_blocking(master, False)
    with open(os.path.join(d, "path.tmp"), "w") as f:
        f.write(path)
    os.rename(os.path.join(d, "path.tmp"), os.path.join(d, "path"))

    for n, (size, rate) in enumerate(phases):
        data, enqs = make_stream(size, seed=n + 1)
        wait_file(os.path.join(d, "go.%d" % n))
        seconds, acks = stream(master, data, enqs, rate)
        print("%s: %d bytes in %.2f s = %.0f bytes/s shown; ENQ answered %d of %d, "
              "dropped <= %d bytes"
              % ("paced %d B/s" % rate if rate else "flat out", len(data), seconds,
                 len(data) / seconds, acks, enqs, (enqs - acks) * ENQ_SPACING), flush=True)
        # The time the stream took, for the CPU share; written before the
        # file appears under its name.
        with open(os.path.join(d, "done.tmp"), "w") as f:
            f.write("%.3f\n" % seconds)
        os.rename(os.path.join(d, "done.tmp"), os.path.join(d, "done.%d" % n))
    wait_file(os.path.join(d, "end"))


if __name__ == "__main__":
    main()
