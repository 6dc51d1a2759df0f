#!/usr/bin/env python3
"""Holds the X clipboard (CLIPBOARD) with the text of a file, as an editor
the user copied from would, until it is ended.

Usage: clip_owner.py TEXT_FILE READY_FILE

Creates READY_FILE once it owns the clipboard. Needs only Tk.
"""

import sys
import tkinter


def main():
    with open(sys.argv[1]) as f:
        text = f.read()
    root = tkinter.Tk()
    root.withdraw()
    root.clipboard_clear()
    root.clipboard_append(text)
    root.update()
    open(sys.argv[2], "w").close()
    root.mainloop()


if __name__ == "__main__":
    main()
