#!/usr/bin/env python3
"""Writes the test project into a scratch home, then runs the SDK client against `lirvo --mcp` on it.

Usage: tool_end_to_end.py LIRVO NODE_DIR [CLIENT]   (CLIENT: a script in NODE_DIR, tool_client.mjs by default)
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import npm_clients  # noqa: E402


def main():
    lirvo, node_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    if message := npm_clients.missing(os.path.abspath(node_dir)):
        print(message, file=sys.stderr)
        return 1
    client = sys.argv[3] if len(sys.argv) > 3 else "tool_client.mjs"
    with tempfile.TemporaryDirectory() as home:
        project = os.path.join(home, "fixture.lirvo")
        subprocess.run([sys.executable, os.path.join(HERE, "make_tool_project.py"), project], check=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("LIRVO_")
               and k not in ("HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "DISPLAY")}
        env.update(HOME=home, LIRVO_MCP_PORT_FILE=os.path.join(home, "mcp-port"),
                   LIRVO_AUTOSAVE_DIR=os.path.join(home, "Autosave"), LIRVO_MCP_PORT="0",
                   ASAN_OPTIONS="detect_leaks=0")
        result = subprocess.run(["node", client, lirvo, project], cwd=node_dir, env=env, timeout=120)
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
