"""The thread-start check: the tree as it is passes; each planted way of starting a thread fails a scratch tree."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-threads.py"
BLAME = "constructs a std::thread with a body"

# (what is planted, the file, its text, the error expected on its line 2, or None when the check must pass)
CASES = [
    ("a temporary with a lambda", "ui/monitors/Worker.cpp", "void f() {\n  worker_ = std::thread([this] { run(); });\n}\n",
     BLAME),
    ("a temporary in braces", "editor/Job.cpp", "void f() {\n  auto t = std::thread{run};\n}\n", BLAME),
    ("a named variable", "media/Pool.cpp", "void f() {\n  std::thread t(&Pool::run, this);\n}\n", BLAME),
    ("a braced variable", "media/Pool.cpp", "void f() {\n  std::thread t{run};\n}\n", BLAME),
    ("a joining thread", "audio/Rec.cpp", "void f() {\n  std::jthread t([] {});\n}\n", BLAME),
    ("std::async", "export/Job.cpp", "void f() {\n  auto r = std::async(std::launch::async, run);\n}\n",
     "starts a thread with std::async"),
    ("pthread_create", "pelorin/platform/core/X.cpp", "void f() {\n  pthread_create(&id, nullptr, run, nullptr);\n}\n",
     "starts a thread with pthread_create"),
    ("a body emplaced into a vector of threads", "pelorin/video/Bands.cpp",
     "std::vector<std::thread> bands;\nvoid f() { bands.emplace_back([] {}); }\n", "emplaces a thread body into bands"),
    ("through the program's function", "ui/monitors/Worker.cpp",
     "void f() {\n  worker_ = pelorin::startThread([this] { run(); });\n  bands.push_back(startThread(run));\n}\n", None),
    ("a started thread emplaced", "pelorin/video/Bands.cpp",
     "std::vector<std::thread> bands;\nvoid f() { bands.emplace_back(pelorin::startThread([] {})); }\n", None),
    ("members, empty threads and the type's own functions", "editor/Job.h",
     "std::thread worker_;\nstd::thread other_{};\nvoid f() { worker_ = std::thread(); auto n = std::thread::hardware_concurrency();"
     " std::thread::id id; }\n", None),
    ("a function type and a function returning a thread", "audio/Rec.h",
     "using Starter = std::function<std::thread(std::function<void()>)>;\nstd::thread makeWorker(Body&& body);\n", None),
    ("words in comments and literals", "app/Shell.cpp",
     "// std::thread([] {}) was here\nconst char* s = \"std::thread t(run); std::async(\";\n/* pthread_create( */\n", None),
    ("a test", "media/tests/PoolTests.cpp", "void f() {\n  std::thread t([] {});\n}\n", None),
    ("a benchmark", "editor/bench/JobBench.cpp", "void f() {\n  std::thread([] {}).detach();\n}\n", None),
    ("the shared test helpers", "testsupport/Device.h", "void f() {\n  thread_ = std::thread([] {});\n}\n", None),
    ("the function itself", "pelorin/platform/core/ThreadStart.h",
     "template <typename Body> std::thread startThread(Body&& body) {\n  return std::thread([body] { body(); });\n}\n", None),
]


class CheckThreads(unittest.TestCase):
    def run_check(self, root):
        result = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        return result.returncode, result.stderr

    def test_the_tree_as_it_is_passes(self):
        code, errors = self.run_check(ROOT)
        self.assertEqual(code, 0, errors)

    def test_each_planted_start(self):
        for name, relative, text, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="check-threads-") as scratch:
                path = pathlib.Path(scratch) / relative
                path.parent.mkdir(parents=True)
                path.write_text(text)
                code, errors = self.run_check(scratch)
                if expected is None:
                    self.assertEqual(code, 0, errors)
                else:
                    self.assertEqual(code, 1, errors)
                    self.assertIn(f"{relative}:2: {expected}", errors)
                    self.assertEqual(len(errors.strip().splitlines()), 2, errors)  # the one line, then the total


if __name__ == "__main__":
    unittest.main()
