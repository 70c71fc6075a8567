#!/usr/bin/env python3
"""Runs a command and hands back its output and exit code when the command
itself ends, not when its output pipes close.

Wine's desktop process, when a program starts it again, inherits that
program's standard output and error and outlives it: a caller waiting for the
end of those pipes would wait for every other window program beside it.
Here the command writes into pipes of our own; once it has ended, what it
wrote is already in them and is read to the last byte without waiting for
their end, which whatever it started may hold off.

Usage: until_exit.py COMMAND [ARGS...]
"""
import errno
import os
import select
import signal
import subprocess
import sys


def write_all(target, data):
    while data:
        data = data[os.write(target, data):]


def forward(source, target):
    """Copies what can be read from `source` now; False once it is closed."""
    while True:
        try:
            data = os.read(source, 65536)
        except BlockingIOError:
            return True
        except OSError as e:
            if e.errno == errno.EINTR:
                continue
            raise
        if not data:
            return False
        write_all(target, data)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: until_exit.py COMMAND [ARGS...]\n")
        return 2
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Signals meant for the caller's command go to it; it still ends as it would.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda n, _frame: child.send_signal(n))
    pipes = {child.stdout.fileno(): sys.stdout.fileno(), child.stderr.fileno(): sys.stderr.fileno()}
    for source in pipes:
        os.set_blocking(source, False)
    open_pipes = set(pipes)
    while child.poll() is None and open_pipes:
        # Woken at least every 50 ms to see whether the command has ended.
        try:
            ready, _, _ = select.select(list(open_pipes), [], [], 0.05)
        except InterruptedError:
            continue
        for source in ready:
            if not forward(source, pipes[source]):
                open_pipes.discard(source)
    code = child.wait()
    # Everything it wrote before it ended sits in the pipes: take that, no more.
    for source in open_pipes:
        forward(source, pipes[source])
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    sys.exit(main())
