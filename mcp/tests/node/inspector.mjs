// Runs the inspector's command-line mode from inside node_modules: it looks for its package.json one
// folder above the working folder. node inspector.mjs ARG ...
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, 'node_modules');
const cli = path.join(modules, '@modelcontextprotocol', 'inspector-cli', 'build', 'cli.js');
const run = spawnSync(process.execPath, [cli, '--cli', ...process.argv.slice(2)], { cwd: modules, stdio: 'inherit' });
process.exit(run.status ?? 1);
