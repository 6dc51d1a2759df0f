#!/usr/bin/env python3
"""A serial device for the end-to-end tests: the master side of a pty.

Usage: pty_device.py DIR

Writes the slave's path to DIR/path, then forwards every byte written into
the FIFO DIR/in to the program and appends every byte the program sends to
DIR/received. SIGUSR1 closes the master: the device vanishes and its node in
/dev/pts goes with it; DIR/gone is made then, since the signal is handled
whenever this process next runs. Ends on SIGTERM.
"""

import os
import select
import signal
import sys
import tty


def main():
    d = sys.argv[1]
    master, slave = os.openpty()
    path = os.ttyname(slave)
    tty.setraw(slave)
    os.close(slave)
    os.set_blocking(master, False)

    fifo = os.path.join(d, "in")
    os.mkfifo(fifo)
    # Opened for reading and writing, so it never reports end of file
    # between the test's writes.
    inp = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    received = open(os.path.join(d, "received"), "ab", buffering=0)

    state = {"master": master, "stop": False}

    def vanish(*_):
        if state["master"] >= 0:
            os.close(state["master"])
            state["master"] = -1
        open(os.path.join(d, "gone"), "w").close()

    def stop(*_):
        state["stop"] = True

    signal.signal(signal.SIGUSR1, vanish)
    signal.signal(signal.SIGTERM, stop)

    tmp = os.path.join(d, "path.tmp")
    with open(tmp, "w") as f:
        f.write(path)
    os.rename(tmp, os.path.join(d, "path"))

    pending = b""
    while not state["stop"]:
        m = state["master"]
        rs = [inp] + ([m] if m >= 0 else [])
        ws = [m] if m >= 0 and pending else []
        try:
            r, w, _ = select.select(rs, ws, [], 0.5)
        except (InterruptedError, OSError, ValueError):
            continue  # a signal, or the master closed under select
        if inp in r:
            try:
                pending += os.read(inp, 65536)
            except BlockingIOError:
                pass
        m = state["master"]
        if m < 0:
            pending = b""
            continue
        if m in r:
            try:
                data = os.read(m, 65536)
                if data:
                    received.write(data)
            except OSError:
                pass
        if m in w and pending:
            try:
                n = os.write(m, pending)
                pending = pending[n:]
            except OSError:
                pass


if __name__ == "__main__":
    main()
