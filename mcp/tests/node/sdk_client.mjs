// Drives an MCP server over standard input and output with the SDK's client and prints what it saw
// as one JSON object: node sdk_client.mjs editor|host COMMAND [ARG ...]
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [scenario, command, ...args] = process.argv.slice(2);
const seen = {};

async function failure(promise) {
  try {
    await promise;
    return { resolved: true };
  } catch (error) {
    return { name: error.constructor.name, code: error.code ?? null, message: error.message };
  }
}

const transport = new StdioClientTransport({ command, args, stderr: 'inherit' });
const client = new Client({ name: 'lirvo-test-client', version: '1.0.0' });
await client.connect(transport);
seen.serverVersion = client.getServerVersion();
seen.capabilities = client.getServerCapabilities();
seen.instructionsLength = (client.getInstructions() ?? '').length;
seen.ping = await client.ping();
seen.tools = (await client.listTools()).tools;
seen.resources = (await client.listResources()).resources;
seen.templates = (await client.listResourceTemplates()).resourceTemplates;
seen.prompts = (await client.listPrompts()).prompts;
seen.setLoggingLevel = await client.setLoggingLevel('debug');
seen.complete = await client.complete({ ref: { type: 'ref/prompt', name: 'greet' }, argument: { name: 'name', value: 'A' } });
seen.unknownTool = await failure(client.callTool({ name: 'no_such_tool', arguments: {} }));
seen.subscribe = await failure(client.subscribeResource({ uri: 'test://greeting' }));

if (scenario === 'host') {
  seen.echo = await client.callTool({ name: 'echo', arguments: { text: 'hi' } });
  seen.add = await client.callTool({ name: 'add', arguments: { a: 2, b: 3 } });
  seen.toolError = await client.callTool({ name: 'tool_error', arguments: {} });
  seen.stdError = await client.callTool({ name: 'std_error', arguments: {} });
  seen.image = await client.callTool({ name: 'image', arguments: {} });
  seen.missing = await client.callTool({ name: 'add', arguments: { a: 1 } });
  seen.block = await client.callTool({ name: 'block_message_thread', arguments: { ms: 1 } });
  seen.greeting = await client.readResource({ uri: 'test://greeting' });
  seen.bytes = await client.readResource({ uri: 'test://bytes' });
  seen.item = await client.readResource({ uri: 'test://item/7' });
  seen.noItem = await failure(client.readResource({ uri: 'test://item/' }));
  seen.prompt = await client.getPrompt({ name: 'greet', arguments: { name: 'Ann' } });
  seen.promptMissing = await failure(client.getPrompt({ name: 'greet', arguments: {} }));
}

// Closing the input must end the server by itself, with code 0, well before the transport's SIGTERM.
const child = transport._process;
const exited = new Promise(resolve => child.once('exit', (code, signal) => resolve({ code, signal })));
const closedAt = Date.now();
child.stdin.end();
const exit = await exited;
seen.exit = { ...exit, ms: Date.now() - closedAt };
await client.close();
process.stdout.write(JSON.stringify(seen) + '\n');
