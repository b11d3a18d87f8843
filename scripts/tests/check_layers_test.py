"""The layer check on a scratch copy of the tree: clean it passes; each planted use against the order fails it."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers.py"
KEPT = {".h", ".hpp", ".cpp", ".cc", ".inl", ".txt", ".cmake"}

# (what is planted, {file: text appended}, the error expected, or None when the check must still pass)
CASES = [
    ("an upward quoted include", {"model/records/Clip.cpp": '#include "editor/Editor.h"\n'},
     'model/records includes "editor/Editor.h" of editor, a layer above it'),
    ("an upward include in angle brackets", {"pelorin/graphics/Colour.cpp": "#include <pelorin/gui/Component.h>\n"},
     'pelorin/graphics includes "pelorin/gui/Component.h" of pelorin/gui, a layer above it'),
    ("an include of a library on the same layer", {"pelorin/net/Url.cpp": '#include "pelorin/audio/AudioBuffer.h"\n'},
     "of pelorin/audio, a library on its own layer"),
    ("a panel using another panel, whose layer is a group",
     {"ui/timeline/CMakeLists.txt": "lirvo_library(lirvo_ui_timeline SOURCES A.cpp DEPS lirvo_ui_effects)\n",
      "ui/timeline/A.cpp": '#include "ui/effects/B.h"\n', "ui/effects/CMakeLists.txt": "lirvo_library(lirvo_ui_effects)\n",
      "ui/effects/B.h": "#pragma once\n"}, None),
    ("the lowest interface library using a panel",
     {"ui/widgets/CMakeLists.txt": "lirvo_library(lirvo_ui_widgets SOURCES A.cpp)\n",
      "ui/widgets/A.cpp": '#include "ui/effects/B.h"\n', "ui/effects/CMakeLists.txt": "lirvo_library(lirvo_ui_effects)\n",
      "ui/effects/B.h": "#pragma once\n"}, 'ui/widgets includes "ui/effects/B.h" of ui/effects, a layer above it'),
    ("a slash-less include that is not beside the file", {"base/Log.cpp": '#include "Editor.h"\n'},
     '"Editor.h", which is no header beside it'),
    ("a test including a layer above its library", {"model/io/tests/ProjectFileTests.cpp": '#include "media/MediaPool.h"\n'},
     'model/io includes "media/MediaPool.h" of media, a layer above it'),
    ("a test including the shared test helpers", {"pelorin/core/tests/TimeTests.cpp": '#include "testsupport/Process.h"\n'},
     None),
    ("library code including another library's test helper",
     {"editor/Editor.cpp": '#include "render/tests/CompositorFixture.h"\n'}, "a test helper of render"),
    ("a system interface outside the folders that may", {"model/records/Clip.cpp": "#include <sys/stat.h>\n"},
     "model/records includes the system interface <sys/stat.h>"),
    ("a system interface in the platform layer", {"pelorin/platform/core/PollLoop.cpp": "#include <sys/stat.h>\n"}, None),
    ("an upward link among a library's DEPS",
     {"model/records/CMakeLists.txt": "lirvo_library(lirvo_model_more SOURCES Clip.cpp DEPS lirvo_editor)\n"},
     "lirvo_model_more of model/records links lirvo_editor of editor, a layer above it"),
    ("an upward link by target_link_libraries",
     {"pelorin/core/CMakeLists.txt": "target_link_libraries(pelorin_core PUBLIC pelorin_gui)\n"},
     "pelorin_core of pelorin/core links pelorin_gui of pelorin/gui, a layer above it"),
    ("a test linking a layer above its library",
     {"model/io/CMakeLists.txt": "lirvo_test(lirvo_model_io_more SOURCES tests/X.cpp DEPS lirvo_model_io lirvo_media)\n"},
     "lirvo_model_io_more of model/io links lirvo_media of media, a layer above it"),
    ("a library no layer names",
     {"newlib/CMakeLists.txt": "lirvo_library(lirvo_newlib SOURCES A.cpp)\n", "newlib/A.cpp": "\n"},
     "newlib: its library is on no layer"),
    ("a source in a folder of no library", {"stray/A.cpp": "\n"}, "stray/A.cpp: its folder is on no layer"),
]


class CheckLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="check-layers-"))
        cls.tree = cls.scratch / "tree"

        def ignore(folder, names):
            here = pathlib.Path(folder)
            return [name for name in names
                    if name in (".git",) or name.startswith("build") and here == ROOT
                    or (here / name).is_file() and (here / name).suffix not in KEPT]

        shutil.copytree(ROOT, cls.tree, ignore=ignore)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def run_check(self):
        result = subprocess.run([sys.executable, str(CHECK), str(self.tree)], capture_output=True, text=True)
        return result.returncode, result.stderr

    def test_the_tree_as_it_is_passes(self):
        code, errors = self.run_check()
        self.assertEqual(code, 0, errors)

    def test_each_planted_use(self):
        for name, plants, expected in CASES:
            with self.subTest(name):
                saved = {}
                for relative, text in plants.items():
                    path = self.tree / relative
                    saved[path] = path.read_text() if path.exists() else None
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text((saved[path] or "") + text)
                try:
                    code, errors = self.run_check()
                finally:
                    for path, text in saved.items():
                        if text is None:
                            path.unlink()
                        else:
                            path.write_text(text)
                if expected is None:
                    self.assertEqual(code, 0, errors)
                else:
                    self.assertEqual(code, 1, errors)
                    self.assertIn(expected, errors)
                    # Nothing but the planted places is blamed; the last line is the total.
                    planted = tuple(relative.split("/")[0] for relative in plants)
                    for line in errors.strip().splitlines()[:-1]:
                        self.assertTrue(line.startswith(planted), line)


if __name__ == "__main__":
    unittest.main()
