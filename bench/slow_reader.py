#!/usr/bin/env python3
"""A device that asks for answers faster than it reads them: the master side
of a pty that sends ENQ as fast as the line takes it and reads what the
program sends only READ bytes every PERIOD seconds, as a device behind
hardware flow control that holds the line would.

Usage: slow_reader.py DIR [READ [PERIOD]]   (defaults 4096 and 1.5)

Writes the slave's path to DIR/path; starts once DIR/go exists. Writes
DIR/hangup (seconds since the start) when the program closes the port, and
DIR/taken (bytes read so far) after every read. Ends on SIGTERM.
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
    poller = select.poll()
    poller.register(master, select.POLLOUT)
    while not state["stop"]:
        now = time.monotonic()
        if now >= next_read:
            next_read += period
            try:
                taken += len(os.read(master, chunk))
            except BlockingIOError:
                pass
            except OSError:  # the program has closed the port
                break
            with open(os.path.join(d, "taken"), "w") as f:
                f.write(str(taken))
        wait_ms = max(0.0, min(0.05, next_read - time.monotonic())) * 1000
        events = poller.poll(wait_ms)
        if any(e & select.POLLHUP for _, e in events):
            break  # the program has closed the port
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
