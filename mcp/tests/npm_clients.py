#!/usr/bin/env python3
"""The npm packages the MCP tests drive, installed by scripts/setup.sh beside their clients.

As a program: npm_clients.py NODE_DIR SCRIPT [ARGS...] runs `node SCRIPT ARGS` in NODE_DIR once the packages
are there, and otherwise says how to install them (exit 1) instead of node's unresolved-import error.
"""
import os
import sys


def missing(node_dir):
    """Empty when the packages are installed in NODE_DIR, else how to install them."""
    if os.path.exists(os.path.join(node_dir, "node_modules", "@modelcontextprotocol", "sdk", "package.json")):
        return ""
    return (f"the npm clients of the MCP tests are not installed in {node_dir}/node_modules: "
            f"run scripts/setup.sh, or \"npm ci\" in {node_dir}")


if __name__ == "__main__":
    node_dir = os.path.abspath(sys.argv[1])
    if message := missing(node_dir):
        print(message, file=sys.stderr)
        sys.exit(1)
    os.chdir(node_dir)
    os.execvp("node", ["node", *sys.argv[2:]])
