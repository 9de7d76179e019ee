"""bench/summary.py: the verdict and the load printed with each figure."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SUMMARY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                                        "summary.py"))


def run(name, **counters):
    return {"run_name": name, "name": name, "run_type": "iteration", "cpu_time": 1.0, "real_time": 1.0, **counters}


class Summary(unittest.TestCase):
    def summarize(self, outputs, loads=None):
        """Writes each benchmark's output (and its load readings, where
        given) as scripts/bench does, and runs the summary on them."""
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, benchmarks in outputs.items():
                path = os.path.join(folder, name + ".json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump({"benchmarks": benchmarks}, f)
                if loads and name in loads:
                    with open(os.path.join(folder, name + ".load"), "w", encoding="utf-8") as f:
                        f.write("".join("%s\n" % v for v in loads[name]))
                paths.append(path)
            done = subprocess.run([sys.executable, SUMMARY, *paths], capture_output=True, text=True)
        return done.returncode, done.stdout

    def line(self, out, words):
        found = [l for l in out.splitlines() if words in l]
        self.assertEqual(len(found), 1, out)
        return found[0]

    def test_verdicts_and_exit_status(self):
        cases = [
            # (what, counters of one run, exit status, verdict)
            ("a goal met", {"startup_vs_pango": 1.9}, 0, "met"),
            ("a goal missed", {"startup_vs_pango": 2.4}, 1, "MISSED"),
            # the bare window's ratio has no goal: however large, it fails nothing
            ("a figure without a goal", {"startup_vs_xlib": 6.75}, 0, "-"),
        ]
        for what, counters, status, verdict in cases:
            with self.subTest(what):
                code, out = self.summarize({"bench_startup": [run("BM_Startup", **counters)]})
                self.assertEqual(code, status, out)
                self.assertIn(" %s " % verdict, self.line(out, "process start"))

    def test_a_failed_benchmark_fails_the_run(self):
        code, out = self.summarize({"bench_startup": [{"run_name": "BM_Startup", "error_occurred": True}]})
        self.assertEqual(code, 1, out)
        self.assertIn("FAILED", self.line(out, "BM_Startup"))

    def test_each_figure_carries_the_load_of_its_own_benchmark(self):
        code, out = self.summarize(
            {
                "bench_startup": [run("BM_Startup", startup_vs_pango=1.5)],
                "bench_list_paint": [run("BM_Paint", list_paint_vs_fill_blit=2.0)],
                "bench_round_trip": [run("BM_RoundTrip", median_vs_plain=1.1)],
            },
            loads={"bench_startup": ["0.31", "2.5", "0.8"], "bench_list_paint": ["7.0", "7.0"]})
        self.assertEqual(code, 0, out)
        self.assertTrue(self.line(out, "process start").endswith("0.3-2.5"), out)
        self.assertTrue(self.line(out, "200-row list").endswith("7.0"), out)
        # no readings: said, not guessed
        self.assertTrue(self.line(out, "round trip median").endswith("?"), out)


if __name__ == "__main__":
    unittest.main()
