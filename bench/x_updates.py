#!/usr/bin/env python3
"""Counts the updates an X display shows, from the damage it reports.

    bench/x_updates.py DISPLAY SECONDS

Asks the display's DAMAGE extension to report when anything is drawn on the
screen (the root window and everything in it), takes each report as it
comes and clears the damage again; reports less than 30 ms apart belong to
one update (a program's drawing of one picture comes in a burst of
requests). Prints the updates a second. Needs only libX11 and libXdamage,
through ctypes.
"""
import ctypes
import select
import sys
import time

BURST = 0.030  # seconds between two reports of one update at most
REPORT_NON_EMPTY = 3  # XDamageReportNonEmpty


def main():
    display, seconds = sys.argv[1], float(sys.argv[2])
    x11 = ctypes.CDLL("libX11.so.6")
    damage = ctypes.CDLL("libXdamage.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        sys.exit(f"x_updates: cannot open display {display}")
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not damage.XDamageQueryExtension(dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
        sys.exit(f"x_updates: display {display} has no DAMAGE extension")
    handle = damage.XDamageCreate(dpy, x11.XDefaultRootWindow(dpy), REPORT_NON_EMPTY)
    x11.XFlush(dpy)
    fd = x11.XConnectionNumber(dpy)
    event = (ctypes.c_long * 24)()
    updates, last = 0, None
    end = time.monotonic() + seconds
    while True:
        now = time.monotonic()
        if now >= end:
            break
        if not x11.XPending(dpy):
            select.select([fd], [], [], end - now)
        while x11.XPending(dpy):
            x11.XNextEvent(dpy, event)
            if ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] != event_base.value:
                continue
            t = time.monotonic()
            if last is None or t - last > BURST:
                updates += 1
            last = t
            damage.XDamageSubtract(dpy, handle, 0, 0)
            x11.XFlush(dpy)
    print(f"{updates / seconds:.2f}")


if __name__ == "__main__":
    main()
