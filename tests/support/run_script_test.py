#!/usr/bin/env python3
"""scripts/run's own steps, in a copy of the script whose set-up, build and
Wine runs are stand-ins that record what ran: an argument it does not take
stops it before anything runs, and the scripted server it stops at the end
is said to have been stopped by the run."""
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
        for arguments, code in ((["bogus"], 2), (["local", "extra"], 2), (["newer", "newer"], 2), (["--help"], 0),
                                (["-h"], 0)):
            with self.subTest(arguments=arguments):
                result = self.run_script(*arguments)
                self.assertEqual(result.returncode, code)
                usage = result.stdout if code == 0 else result.stderr
                self.assertTrue(usage.startswith("usage: scripts/run [local|newer]\n"), usage)
                self.assertEqual(self.recorded(), [], "nothing is set up, written or built")

    def test_the_scripted_server_stopped_at_the_end_is_said_to_be_stopped_by_the_run(self):
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Session: 3 frames", result.stdout)
        self.assertEqual(self.recorded()[:2], ["setup", "sample_data"])
        with open(os.path.join(self.root, "build", "windows", "run", "server.log")) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[-2:], ["until_exit.py: fake_game_server.exe was ended by signal SIGTERM",
                                      "scripts/run stopped the scripted server (SIGTERM) once the client had ended"])


if __name__ == "__main__":
    unittest.main()
