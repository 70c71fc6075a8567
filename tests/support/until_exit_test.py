#!/usr/bin/env python3
"""cmake/until_exit.py, the Unix side of every Windows program's run, driven
as cmake/wine_run.sh drives it, with small shell and Python commands in place
of a Wine program."""
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

UNTIL_EXIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "until_exit.py")
# Reached only by a hang: every wait below is for an event.
HANG_BOUND_S = 60


def runner(*arguments):
    return [sys.executable, UNTIL_EXIT, *arguments]


def python(code):
    return [sys.executable, "-c", code]


class OutputOrder(unittest.TestCase):
    # Lines written alternately to standard output and error, one write each.
    WRITER = python(
        "import os\n"
        "for i in range(400):\n"
        "    os.write(1 + i % 2, b'line %d\\n' % i)\n")
    ALL = "".join("line %d\n" % i for i in range(400))

    def test_one_file_for_both_streams_gets_them_in_the_order_written(self):
        result = subprocess.run(runner("--", *self.WRITER), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=HANG_BOUND_S)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), self.ALL)

    def test_two_files_each_get_their_own_stream(self):
        result = subprocess.run(runner("--", *self.WRITER), capture_output=True, timeout=HANG_BOUND_S)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), "".join("line %d\n" % i for i in range(0, 400, 2)))
        self.assertEqual(result.stderr.decode(), "".join("line %d\n" % i for i in range(1, 400, 2)))


class ClosedReader(unittest.TestCase):
    # Writes until its output is closed, then says so on standard error.
    WRITER = ["sh", "-c", "i=0; while [ $i -lt 200000 ]; do echo line $i || break; i=$((i + 1)); done"]

    def test_a_reader_that_goes_away_ends_the_run_as_a_pipeline(self):
        for joined in (False, True):
            with self.subTest(joined=joined), tempfile.TemporaryFile() as errors:
                process = subprocess.Popen(runner("--", *self.WRITER), stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT if joined else errors)
                self.assertEqual(process.stdout.readline(), b"line 0\n")
                process.stdout.close()
                code = process.wait(timeout=HANG_BOUND_S)
                errors.seek(0)
                self.assertEqual(errors.read(), b"", "no traceback, nothing said")
                self.assertEqual(code, -signal.SIGPIPE)


class Locks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.lock = os.path.join(self.folder.name, "running.lock")
        self.marker = os.path.join(self.folder.name, "ran")

    def tearDown(self):
        self.folder.cleanup()

    def try_exclusive(self):
        with open(self.lock, "a") as file:
            try:
                fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return False
            return True

    def test_the_lock_is_held_while_the_command_runs_and_not_by_what_it_leaves(self):
        # The command leaves a process behind, as a Wine program leaves its desktop.
        command = ["sh", "-c", 'sleep %d >/dev/null 2>&1 & echo $! > "$1"; '
                   'flock -n -x "$2" true && echo taken || echo held' % HANG_BOUND_S,
                   "sh", self.marker, self.lock]
        result = subprocess.run(runner("--hold-shared", self.lock, "--", *command), capture_output=True,
                                timeout=HANG_BOUND_S)
        with open(self.marker) as marker:
            left = int(marker.read())
        try:
            self.assertEqual(result.stdout, b"held\n", "an exclusive lock while the command ran")
            self.assertTrue(self.try_exclusive(), "the lock went with the runner, not with what the command left")
        finally:
            os.kill(left, signal.SIGKILL)

    def test_a_signal_before_the_command_starts_is_not_lost(self):
        # The runner waits for its shared lock while someone holds it exclusively.
        holder = open(self.lock, "a")
        fcntl.flock(holder, fcntl.LOCK_EX)
        process = subprocess.Popen(runner("--hold-shared", self.lock, "--", "touch", self.marker))
        # Its handlers are set before it asks for the lock, so once it waits
        # there (seen in /proc/locks) the signal cannot be lost.
        bound = time.monotonic() + HANG_BOUND_S
        while time.monotonic() < bound and not self.waits_for_lock(process.pid):
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        holder.close()
        self.assertEqual(process.wait(timeout=HANG_BOUND_S), 128 + signal.SIGTERM)
        self.assertFalse(os.path.exists(self.marker), "the command was not started after the signal")

    def waits_for_lock(self, pid):
        # A request that waits is listed with "->" before it.
        with open("/proc/locks") as locks:
            return any(line.split()[1:2] == ["->"] and line.split()[5:6] == [str(pid)] for line in locks)


class EndRecord(unittest.TestCase):
    def test_only_a_command_that_recorded_its_end_passes_and_any_other_end_is_named(self):
        cases = [
            # name, command (given the record's path), exit code expected, message expected
            ("recorded", 'touch "$1"', 0, b""),
            ("ended from outside with 0", "true", 125,
             b"until_exit.py: sh exited 0 without recording its own end: it was ended from outside"),
            ("failed without a record", "exit 3", 3,
             b"until_exit.py: sh ended with exit code 3 without recording its own end"),
            ("failed after recording", 'touch "$1"; exit 4', 4, b""),
            ("killed before recording", "kill -KILL $$", 128 + signal.SIGKILL,
             b"until_exit.py: sh was ended by signal SIGKILL\n"),
            # Wine's server kills a program slow to end after its last thread:
            # what it recorded before stands.
            ("killed after recording a pass", 'echo passed > "$1"; kill -KILL $$', 0,
             b"until_exit.py: sh was ended by signal SIGKILL after recording its own end (passed)\n"),
            ("killed after recording a failure", 'echo failed > "$1"; kill -KILL $$', 1,
             b"until_exit.py: sh was ended by signal SIGKILL after recording its own end (failed)\n"),
        ]
        for name, script, code, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                record = os.path.join(folder, "end")
                result = subprocess.run(runner("--end-record", record, "--", "sh", "-c", script, "sh", record),
                                        capture_output=True, timeout=HANG_BOUND_S)
                self.assertEqual(result.returncode, code)
                if message:
                    self.assertEqual(result.stderr[:len(message)], message, result.stderr)
                else:
                    self.assertEqual(result.stderr, b"")
                self.assertFalse(os.path.exists(record), "the record is removed")

    def test_a_command_ended_by_a_signal_is_named_without_an_end_record_too(self):
        result = subprocess.run(runner("--", "sh", "-c", "echo started; kill -TERM $$"), capture_output=True,
                                timeout=HANG_BOUND_S)
        self.assertEqual(result.returncode, 128 + signal.SIGTERM)
        self.assertEqual(result.stdout, b"started\n")
        self.assertEqual(result.stderr, b"until_exit.py: sh was ended by signal SIGTERM\n")


if __name__ == "__main__":
    unittest.main()
