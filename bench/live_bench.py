#!/usr/bin/env python3
"""Whole-program throughput: a pty device streams text and escape sequences.

Usage: bench/live_bench.py path/to/vistrel [--mib N] [--rate BYTES_PER_S]

Runs the real program under Xvfb, connects it to a pseudo-terminal through the
CONNECT box, and measures three things:
  1. idle and connected: the program's CPU use over a quiet period;
  2. paced at the fastest line rate (460800 baud, 46,080 bytes a second):
     CPU use and whether anything was dropped;
  3. flat out: the device writes as fast as the program drains the port.
Drops are counted with ENQ: every 1 KiB of the stream carries one, each ENQ
that reaches the render pump is answered with ACK, and an ENQ lost in a full
ring is never answered. Lost ENQs times the spacing bound the bytes dropped.
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from live_session import Device, Session, poll_until  # noqa: E402

LINE_RATE = 46080  # bytes a second at 460800 baud, 10 bits a byte
ENQ_SPACING = 1024


def make_stream(total, seed=1):
    """Mixed text and escape sequences with one ENQ every ENQ_SPACING bytes."""
    rng = random.Random(seed)
    words = [b"PRINT", b"GOTO", b"10", b"FOR", b"I=1", b"TO", b"100", b"NEXT", b"REM", b"x$",
             b"hello", b"world", b"A(I)", b"=", b"+", b"GOSUB", b"2000", b"RETURN"]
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
        elif r < 0.28:
            piece = b"\x1b[2J"
        else:
            line = b" ".join(rng.choice(words) for _ in range(2 + rng.randrange(12)))
            piece = line[:79] + b"\r\n"
        out += piece
        since_enq += len(piece)
        if since_enq >= ENQ_SPACING:
            out += b"\x05"
            enqs += 1
            since_enq = 0
    out += b"\x1b[0m\x05"
    enqs += 1
    return bytes(out), enqs


def run_stream(session, dev, data, enqs, rate):
    """Streams data (paced when rate is set); returns seconds, cpu, acks."""
    cpu0 = session.cpu_seconds()
    start = time.monotonic()
    chunk = 512
    acks = 0
    sent = 0
    while sent < len(data):
        if rate:
            due = start + sent / rate
            wait = due - time.monotonic()
            if wait > 0:
                dev.pump(wait)
        piece = data[sent:sent + chunk]
        dev.send(piece)
        sent += len(piece)
        dev.pump(0)
    # Wait for the answer to the final ENQ or for the answers to stop coming.
    last_count = -1
    last_change = time.monotonic()

    def done():
        nonlocal last_count, last_change
        dev.pump(0.05)
        n = dev.received.count(b"\x06")
        if n != last_count:
            last_count, last_change = n, time.monotonic()
        return n >= enqs or time.monotonic() - last_change > 3.0

    poll_until("answers to the stream's ENQs", done, timeout=600)
    seconds = time.monotonic() - start
    acks = dev.received.count(b"\x06")
    dev.received = b""
    return seconds, session.cpu_seconds() - cpu0, acks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--mib", type=float, default=4.0)
    ap.add_argument("--rate", type=int, default=LINE_RATE)
    ap.add_argument("--idle", type=float, default=10.0)
    args = ap.parse_args()

    dev = Device()
    session = Session(args.program)
    try:
        session.start()
        session.connect_through_menu(dev.path + ":460800")
        session.wait_caption(lambda c: c.startswith(dev.path + ":460800"), "online")

        cpu0 = session.cpu_seconds()
        t0 = time.monotonic()
        dev.pump(args.idle)
        while time.monotonic() - t0 < args.idle:
            dev.pump(args.idle - (time.monotonic() - t0))
        idle = (session.cpu_seconds() - cpu0) / (time.monotonic() - t0)
        print("idle, connected:       CPU %.2f%% of one core" % (idle * 100))

        paced_bytes = int(min(args.mib * 2**20, args.rate * 30))
        data, enqs = make_stream(paced_bytes, seed=2)
        secs, cpu, acks = run_stream(session, dev, data, enqs, args.rate)
        print("paced %6d B/s:      %d bytes in %.1f s, CPU %.1f%% of one core, "
              "ENQ answered %d of %d, dropped <= %d bytes"
              % (args.rate, len(data), secs, 100 * cpu / secs, acks, enqs,
                 (enqs - acks) * ENQ_SPACING))

        data, enqs = make_stream(int(args.mib * 2**20), seed=3)
        secs, cpu, acks = run_stream(session, dev, data, enqs, None)
        print("flat out:              %d bytes in %.2f s = %.0f bytes/s shown, CPU %.1f%% of one "
              "core, ENQ answered %d of %d, dropped <= %d bytes"
              % (len(data), secs, len(data) / secs, 100 * cpu / secs, acks, enqs,
                 (enqs - acks) * ENQ_SPACING))
    finally:
        session.close()
        dev.close()


if __name__ == "__main__":
    main()
