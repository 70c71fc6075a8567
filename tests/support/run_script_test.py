#!/usr/bin/env python3
"""scripts/run's own steps, in a copy of the script whose set-up, build and
Wine runs are stand-ins that record what ran: an argument it does not take
stops it before anything runs and is named, the scripted server it stops at
the end is said to have been stopped by the run, and the Wine server and
display are ended only when the run started them. scripts/setup, in a copy
whose package queries and compiler build are stand-ins, writes the ALSA null
device as root and, for another user, through sudo."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run")
# Reached only by a hang: the stand-ins end at once or when told.
HANG_BOUND_S = 60

STAND_INS = {
    "scripts/setup": 'echo setup >>"$RUN_TEST_RECORD"\n',
    "scripts/sample_data": 'echo sample_data >>"$RUN_TEST_RECORD"\n',
    "bin/cmake": 'echo "cmake $*" >>"$RUN_TEST_RECORD"\n',
    "cmake/wine_stop.sh": 'echo "wine_stop $*" >>"$RUN_TEST_RECORD"\n',
    # The scripted server waits to be ended and says so as until_exit.py does;
    # the client plays a session at once.
    "cmake/wine_run.sh": """case "$1" in
  *fake_game_server.exe)
    echo "listening on 127.0.0.1 tcp 1 udp 2"
    sleep 1000 &
    trap 'kill $!; echo "until_exit.py: fake_game_server.exe was ended by signal SIGTERM"; exit 143' TERM
    wait
    ;;
  *)
    echo "Session: 3 frames, 1 spawns, 0 deaths, 4 live entities."
    ;;
esac
""",
}


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="run_script_test")
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(RUN, os.path.join(self.root, "scripts", "run"))
        for path, body in STAND_INS.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write("#!/usr/bin/env bash\n" + body)
            os.chmod(full, os.stat(full).st_mode | stat.S_IXUSR)
        self.record = os.path.join(self.root, "record.txt")

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_script(self, *arguments):
        env = dict(os.environ, RUN_TEST_RECORD=self.record,
                   PATH=os.path.join(self.root, "bin") + os.pathsep + os.environ["PATH"], QUORVEL_RUN_DURATION_MS="10")
        return subprocess.run(["bash", os.path.join(self.root, "scripts", "run"), *arguments], env=env,
                              capture_output=True, text=True, timeout=HANG_BOUND_S)

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return f.read().splitlines()

    def test_an_argument_it_does_not_take_prints_the_usage_before_anything_runs(self):
        for arguments, code, refused in ((["bogus"], 2, "bogus"), (["local", "extra"], 2, "extra"),
                                         (["newer", "newer"], 2, "newer"), (["bogus", "local"], 2, "bogus"),
                                         (["--help"], 0, None), (["-h"], 0, None)):
            with self.subTest(arguments=arguments):
                result = self.run_script(*arguments)
                self.assertEqual(result.returncode, code)
                usage = result.stdout if code == 0 else result.stderr
                if refused is not None:
                    first, _, usage = usage.partition("\n")
                    self.assertEqual(first, "scripts/run: it does not take '%s'" % refused)
                self.assertTrue(usage.startswith("usage: scripts/run [local|newer]\n"), usage)
                self.assertEqual(self.recorded(), [], "nothing is set up, written or built")

    def test_the_wine_server_and_display_end_with_the_run_only_when_it_started_them(self):
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.recorded()[-1], "wine_stop build/windows/wine")
        self.assertIn("scripts/run ended the Wine server and Xvfb display it started", result.stdout)

        # A display of the state folder that serves already: the run leaves it and its server.
        os.remove(self.record)
        display = None
        for number in range(4000, 4100):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
                display = ":%d" % number
                break
        self.assertIsNotNone(display)
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "64x64x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wine_dir = os.path.join(self.root, "build", "windows", "wine")
            os.makedirs(wine_dir, exist_ok=True)
            with open(os.path.join(wine_dir, "xvfb.pid"), "w") as f:
                f.write("%d\n" % xvfb.pid)
            with open(os.path.join(wine_dir, "display"), "w") as f:
                f.write(display + "\n")
            result = self.run_script()
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNotIn("wine_stop build/windows/wine", self.recorded())
            self.assertNotIn("scripts/run ended", result.stdout)
            self.assertIsNone(xvfb.poll(), "the display still runs")
        finally:
            xvfb.kill()
            xvfb.wait()

    def test_the_scripted_server_stopped_at_the_end_is_said_to_be_stopped_by_the_run(self):
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Session: 3 frames", result.stdout)
        self.assertEqual(self.recorded()[:2], ["setup", "sample_data"])
        with open(os.path.join(self.root, "build", "windows", "run", "server.log")) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[-2:], ["until_exit.py: fake_game_server.exe was ended by signal SIGTERM",
                                      "scripts/run stopped the scripted server (SIGTERM) once the client had ended"])


SETUP = os.path.join(os.path.dirname(RUN), "setup")


class SetupScriptTest(unittest.TestCase):
    """A copy of scripts/setup where every package counts as installed, the
    compiler build is a stand-in, `id` says who runs it and `sudo` records its
    call: the ALSA file goes where QUORVEL_ASOUND_CONF says."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="setup_script_test")
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(SETUP, os.path.join(self.root, "scripts", "setup"))
        self.record = os.path.join(self.root, "record.txt")
        self.asound = os.path.join(self.root, "etc", "asound.conf")
        os.makedirs(os.path.dirname(self.asound))
        stand_ins = {
            "tools/hlsl_compiler/build_hlslc.sh": 'echo hlslc >>"$RUN_TEST_RECORD"\n',
            "bin/dpkg-query": "printf 'install ok installed'\n",
            "bin/id": 'echo "$SETUP_TEST_UID"\n',
            "bin/sudo": 'echo "sudo $1" >>"$RUN_TEST_RECORD"\nexec "$@"\n',
            "bin/apt-get": 'echo "apt-get $*" >>"$RUN_TEST_RECORD"\n',
        }
        for path, body in stand_ins.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write("#!/usr/bin/env bash\n" + body)
            os.chmod(full, os.stat(full).st_mode | stat.S_IXUSR)

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_the_alsa_null_device_is_written_as_root_and_through_sudo(self):
        for uid, through in (("0", []), ("1000", ["sudo tee"])):
            with self.subTest(uid=uid):
                for path in (self.asound, self.record):
                    if os.path.exists(path):
                        os.remove(path)
                env = dict(os.environ, RUN_TEST_RECORD=self.record, SETUP_TEST_UID=uid,
                           QUORVEL_ASOUND_CONF=self.asound,
                           PATH=os.path.join(self.root, "bin") + os.pathsep + os.environ["PATH"])
                result = subprocess.run(["bash", os.path.join(self.root, "scripts", "setup")], env=env,
                                        capture_output=True, text=True, timeout=HANG_BOUND_S)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.asound) as f:
                    self.assertEqual(f.read(), "pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
                with open(self.record) as f:
                    self.assertEqual(f.read().splitlines(), through + ["hlslc"])
                # Once written it is left as it is.
                with open(self.asound, "w") as f:
                    f.write("kept\n")
                result = subprocess.run(["bash", os.path.join(self.root, "scripts", "setup")], env=env,
                                        capture_output=True, text=True, timeout=HANG_BOUND_S)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.asound) as f:
                    self.assertEqual(f.read(), "kept\n")


if __name__ == "__main__":
    unittest.main()
