#!/usr/bin/env python3
"""A device that reads slowly: the master side of a pty that reads what the
program sends only READ bytes every PERIOD seconds. By default it also sends
ENQ as fast as the line takes it, asking for answers faster than it reads
them, as a device behind hardware flow control that holds the line would.
With quiet it sends nothing, as a logger or a bootloader receiving a file at
a low speed does (96 bytes every 0.1 s: a 9600 baud line).

Usage: slow_reader.py DIR [READ [PERIOD [quiet]]]   (defaults 4096 and 1.5)

Writes the slave's path to DIR/path; starts once DIR/go exists. Writes
DIR/hangup (seconds since the start) when the program closes the port,
DIR/taken (bytes read so far) after every read and, in quiet mode, what it
read to DIR/received. Ends on SIGTERM.
"""

import os
import select
import signal
import sys
import time
import tty


def main():
    d = sys.argv[1]
    chunk = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
    period = float(sys.argv[3]) if len(sys.argv) > 3 else 1.5
    quiet = len(sys.argv) > 4 and sys.argv[4] == "quiet"
    master, slave = os.openpty()
    path = os.ttyname(slave)
    tty.setraw(slave)
    os.close(slave)
    os.set_blocking(master, False)
    state = {"stop": False}
    signal.signal(signal.SIGTERM, lambda *_: state.update(stop=True))
    with open(os.path.join(d, "path.tmp"), "w") as f:
        f.write(path)
    os.rename(os.path.join(d, "path.tmp"), os.path.join(d, "path"))

    while not state["stop"] and not os.path.exists(os.path.join(d, "go")):
        time.sleep(0.05)
    start = time.monotonic()
    next_read = start + period
    taken = 0
    enq = b"\x05" * 4096
    received = open(os.path.join(d, "received"), "wb") if quiet else None
    poller = select.poll()
    poller.register(master, 0 if quiet else select.POLLOUT)
    while not state["stop"]:
        now = time.monotonic()
        if now >= next_read:
            next_read += period
            try:
                data = os.read(master, chunk)
                taken += len(data)
                if received:
                    received.write(data)
                    received.flush()
            except BlockingIOError:
                pass
            except OSError:  # the program has closed the port
                break
            with open(os.path.join(d, "taken.tmp"), "w") as f:
                f.write(str(taken))
            os.rename(os.path.join(d, "taken.tmp"), os.path.join(d, "taken"))
        wait_ms = max(0.0, min(0.05, next_read - time.monotonic())) * 1000
        events = poller.poll(wait_ms)
        if any(e & select.POLLHUP for _, e in events):
            break  # the program has closed the port
        if quiet:
            continue
        try:
            os.write(master, enq)
        except BlockingIOError:
            pass
        except OSError:
            break
    if not state["stop"]:
        with open(os.path.join(d, "hangup"), "w") as f:
            f.write("%.2f" % (time.monotonic() - start))
        while not state["stop"]:
            time.sleep(0.1)


if __name__ == "__main__":
    main()
