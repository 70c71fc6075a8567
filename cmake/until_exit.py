#!/usr/bin/env python3
"""Runs a command and hands back its output and exit code when the command
itself ends, not when its output pipes close.

Wine's desktop process, when a program starts it again, inherits that
program's standard output and error and outlives it: a caller waiting for the
end of those pipes would wait for every other window program beside it.
Here the command writes into pipes of our own; once it has ended, what it
wrote is already in them and is read to the last byte without waiting for
their end, which whatever it started may hold off.

Where the caller's standard output and error are one file or pipe (CTest,
2>&1), the command gets one pipe for both, so their order is kept. A reader
that goes away ends the forwarding as it would end a pipeline's writer.

Usage: until_exit.py [--hold-shared LOCK] [--end-record FILE] [--] COMMAND [ARGS...]
  --hold-shared LOCK  holds a shared lock on LOCK while the command runs (not
                      handed to the command: Wine's processes may outlive it)
  --end-record FILE   exit 0 counts only if the command wrote FILE (its own
                      normal end); the file is removed
"""
import errno
import fcntl
import os
import select
import signal
import subprocess
import sys

# A program that exits 0 without its end record was ended from outside.
CUT_OFF_EXIT = 125


class ReaderGone(Exception):
    pass


def write_all(target, data):
    while data:
        try:
            data = data[os.write(target, data):]
        except BrokenPipeError:
            raise ReaderGone() from None
        except InterruptedError:
            continue


def forward(source, target):
    """Copies what can be read from `source` now; False once it is closed."""
    while True:
        try:
            data = os.read(source, 65536)
        except BlockingIOError:
            return True
        except InterruptedError:
            continue
        if not data:
            return False
        write_all(target, data)


def same_file(a, b):
    try:
        first, second = os.fstat(a), os.fstat(b)
    except OSError:
        return False
    return (first.st_dev, first.st_ino) == (second.st_dev, second.st_ino)


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return str(number)


def read_and_remove(path):
    """The end record's verdict ("passed", "failed"), or None without one."""
    try:
        with open(path) as file:
            verdict = file.read().strip()
    except FileNotFoundError:
        return None
    os.remove(path)
    return verdict


def parse(argv):
    options = {"--hold-shared": None, "--end-record": None}
    while argv and argv[0] in options:
        if len(argv) < 2:
            return None, None
        options[argv[0]] = argv[1]
        argv = argv[2:]
    if argv and argv[0] == "--":
        argv = argv[1:]
    return options, argv


def main():
    options, command = parse(sys.argv[1:])
    if not command:
        sys.stderr.write(__doc__.split("\n\n")[-1])
        return 2

    # Signals meant for the caller's command go to it; it still ends as it
    # would. One that comes before the command exists is passed on once it does.
    started = []
    pending = []

    def pass_on(number, _frame):
        if started:
            started[0].send_signal(number)
        else:
            pending.append(number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, pass_on)

    if options["--hold-shared"]:
        # Python's descriptors are not inherited: the lock ends with us.
        lock = os.open(options["--hold-shared"], os.O_RDONLY | os.O_CREAT, 0o666)
        fcntl.flock(lock, fcntl.LOCK_SH)
    end_record = options["--end-record"]
    if pending:
        return 128 + pending[0]

    joined = same_file(sys.stdout.fileno(), sys.stderr.fileno())
    child = subprocess.Popen(command, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT if joined else subprocess.PIPE)
    started.append(child)
    for number in pending:
        child.send_signal(number)

    pipes = {child.stdout.fileno(): sys.stdout.fileno()}
    files = {child.stdout.fileno(): child.stdout}
    if not joined:
        pipes[child.stderr.fileno()] = sys.stderr.fileno()
        files[child.stderr.fileno()] = child.stderr
    for source in pipes:
        os.set_blocking(source, False)
    open_pipes = set(pipes)
    reader_gone = False

    def drain(source):
        nonlocal reader_gone
        try:
            return forward(source, pipes[source])
        except ReaderGone:
            # As for a pipeline's writer: the command meets a closed pipe too.
            reader_gone = True
            files[source].close()
            return False

    while child.poll() is None and open_pipes:
        # Woken at least every 50 ms to see whether the command has ended.
        try:
            ready, _, _ = select.select(list(open_pipes), [], [], 0.05)
        except InterruptedError:
            continue
        for source in ready:
            if not drain(source):
                open_pipes.discard(source)
    code = child.wait()
    # Everything it wrote before it ended sits in the pipes: take that, no more.
    for source in open_pipes:
        drain(source)
    result = 128 - code if code < 0 else code
    # A run that did not reach its own end says how it ended: its output alone
    # may say nothing (a program ended before it wrote a line).
    program = os.path.basename(next((a for a in command if a.lower().endswith(".exe")), command[0]))
    message = None
    record = read_and_remove(end_record) if end_record else None
    if code < 0 and record is not None:
        # Its tests had all run: Wine's server kills a process that is slow to
        # end after its last thread (a loaded machine), and that is no verdict.
        message = "%s was ended by signal %s after recording its own end (%s)" % (
            program, signal_name(-code), record or "empty")
        result = 0 if record == "passed" else 1
    elif code < 0:
        message = "%s was ended by signal %s" % (program, signal_name(-code))
    elif end_record and record is None and result == 0:
        message = ("%s exited 0 without recording its own end: it was ended from outside "
                   "(its Wine server ended, or a signal)" % program)
        result = CUT_OFF_EXIT
    elif end_record and record is None:
        message = ("%s ended with exit code %d without recording its own end "
                   "(a crash, an abort, or ended from outside)" % (program, code))
    if message and not reader_gone:
        sys.stderr.write("until_exit.py: %s\n" % message)
    if reader_gone:
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
    return result


if __name__ == "__main__":
    sys.exit(main())
