#!/usr/bin/env python3
"""cmake/wine_stop.sh, which ends the Wine server and display of one state
folder of cmake/wine_run.sh, with real Xvfb displays and state folders of the
test's own (no prefix: no Wine server to end)."""
import fcntl
import os
import shutil
import subprocess
import tempfile
import time
import unittest

WINE_STOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine_stop.sh")
DISPLAYS_LOCK = os.environ.get("QUORVEL_DISPLAYS_LOCK", "/tmp/quorvel-xvfb-displays.lock")
# Reached only by a hang: every wait below is for an event.
HANG_BOUND_S = 60


def start_display():
    """An Xvfb on a free number, as wine_run.sh starts one: (process, ":N")."""
    with open(DISPLAYS_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        n = 150
        while os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            n += 1
        process = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "64x64x24", "-nolisten", "tcp"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        bound = time.monotonic() + HANG_BOUND_S
        while not os.path.exists("/tmp/.X11-unix/X%d" % n):
            if process.poll() is not None or time.monotonic() > bound:
                raise RuntimeError("Xvfb :%d did not start" % n)
            time.sleep(0.02)
        return process, ":%d" % n


def ended(process):
    try:
        process.wait(timeout=HANG_BOUND_S)
    except subprocess.TimeoutExpired:
        return False
    return True


class WineStop(unittest.TestCase):
    def setUp(self):
        self.folders = []
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

    def state_folder(self, recorded):
        """A state folder that recorded `recorded` (a process and its display)."""
        folder = tempfile.mkdtemp(prefix="wine_stop_test_")
        self.folders.append(folder)
        process, display = recorded
        self.processes.append(process)
        with open(os.path.join(folder, "xvfb.pid"), "w") as file:
            file.write("%d\n" % process.pid)
        with open(os.path.join(folder, "display"), "w") as file:
            file.write(display + "\n")
        return folder

    def stop(self, env_folder=None, argument=None, wait_s=None):
        env = dict(os.environ)
        env.pop("QUORVEL_WINE_DIR", None)
        if env_folder is not None:
            env["QUORVEL_WINE_DIR"] = env_folder
        if wait_s is not None:
            env["QUORVEL_WINE_STOP_WAIT_S"] = str(wait_s)
        command = ["bash", WINE_STOP] + ([argument] if argument else [])
        return subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=HANG_BOUND_S)

    def test_the_folder_named_by_the_runs_setting_is_ended_and_no_other(self):
        used = self.state_folder(start_display())
        other = self.state_folder(start_display())
        result = self.stop(env_folder=used)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(ended(self.processes[0]), "the display of QUORVEL_WINE_DIR's folder still runs")
        self.assertIsNone(self.processes[1].poll(), "another folder's display was ended")
        # Named as an argument, a folder wins over the setting.
        self.stop(env_folder=used, argument=other)
        self.assertTrue(ended(self.processes[1]))

    def test_a_recorded_process_that_is_not_that_display_is_left_alone(self):
        stranger = subprocess.Popen(["sleep", str(HANG_BOUND_S)])
        folder = self.state_folder((stranger, ":150"))
        self.stop(env_folder=folder)
        self.assertIsNone(stranger.poll())

    def test_nothing_ends_while_a_program_of_the_folder_runs(self):
        folder = self.state_folder(start_display())
        with open(os.path.join(folder, "running.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_SH)
            result = self.stop(env_folder=folder, wait_s=1)
            self.assertIn("still run after 1 s: its Wine server and display are left running",
                          result.stdout.decode())
            self.assertIsNone(self.processes[0].poll())
        self.stop(env_folder=folder)
        self.assertTrue(ended(self.processes[0]))


if __name__ == "__main__":
    unittest.main()
