"""Saves a project through `lirvo --mcp` the way an agent would: through a relative link that stands in a
linked folder, and over a file only its owner and group may read. Prints what the calls answered and what
is on disk afterwards.

usage: saves_through_links.py LIRVO FOLDER
Prints one JSON object; the C++ test judges it.
"""
import json
import os
import sys

from generated_clips import write_project
from stdio_framing import Server


def main():
    lirvo, folder = sys.argv[1], sys.argv[2]
    home = os.path.join(folder, "home")
    elsewhere = os.path.join(folder, "elsewhere")
    for made in (home, os.path.join(elsewhere, "projects"), os.path.join(elsewhere, "shared")):
        os.makedirs(made)
    # home/current is a link to a folder holding a link to "../shared/film.lirvo": the kernel reads that
    # from elsewhere/projects, so the project is elsewhere/shared/film.lirvo (home/shared does not exist).
    real = os.path.join(elsewhere, "shared", "film.lirvo")
    write_project(real)
    os.chmod(real, 0o600)
    os.symlink(os.path.join(elsewhere, "projects"), os.path.join(home, "current"))
    os.symlink("../shared/film.lirvo", os.path.join(elsewhere, "projects", "film.lirvo"))
    named = os.path.join(home, "current", "film.lirvo")
    private = os.path.join(folder, "private.lirvo")
    write_project(private)
    os.chmod(private, 0o640)

    server = Server([lirvo, "--mcp", named])
    server.open_session("saves-through-links")

    def call(name, args):
        result = server.call_tool(name, args)
        return {"isError": result.get("isError", False), "text": result["content"][0]["text"]}

    seen = {"matte": call("add_color_matte", {"at": 30, "duration_frames": 20})}
    seen["save"] = call("save_project", {})
    seen["save as"] = call("save_project", {"path": named})
    seen["private"] = call("save_project", {"path": private})
    server.finish()

    links = [os.path.join(home, "current"), os.path.join(elsewhere, "projects", "film.lirvo")]
    seen["links kept"] = [os.path.islink(link) for link in links]
    seen["modes"] = {"film": oct(os.stat(real).st_mode & 0o777), "private": oct(os.stat(private).st_mode & 0o777)}
    with open(real, encoding="utf-8") as saved:
        project = json.load(saved)
    seen["clips on V2"] = len(project["sequence"]["video"][1]["clips"])
    seen["files"] = sorted(os.path.relpath(os.path.join(root, name), folder)
                           for root, folders, names in os.walk(folder) for name in names + folders)
    print(json.dumps(seen))


if __name__ == "__main__":
    main()
