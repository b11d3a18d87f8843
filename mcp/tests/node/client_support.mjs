// What the SDK clients against `lirvo --mcp PROJECT` share: the connection, checks and tool calls.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

// A client connected to `lirvo --mcp project`; exits 77 when the program does not register `needed`.
export async function connect(lirvo, project, name, needed) {
  const transport = new StdioClientTransport({ command: lirvo, args: ['--mcp', project], env: process.env, stderr: 'inherit' });
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  const tools = (await client.listTools()).tools;
  if (!tools.some((tool) => tool.name === needed)) {
    console.log(`the program does not register ${needed}`);
    await client.close();
    process.exit(77);
  }
  return client;
}

export class Checker {
  constructor(client) {
    this.client = client;
    this.failures = 0;
  }
  check(what, condition, detail) {
    if (!condition) {
      this.failures++;
      console.error(`FAIL ${what}: ${JSON.stringify(detail)}`);
    }
  }
  // The structured content of a call that must succeed, or its first text.
  async call(name, args) {
    const result = await this.client.callTool({ name, arguments: args });
    this.check(`${name} succeeds`, !result.isError, result.content);
    return result.structuredContent ?? result.content?.[0]?.text;
  }
  async finish(success) {
    await this.client.close();
    console.log(this.failures === 0 ? success : `${this.failures} failures`);
    process.exit(this.failures === 0 ? 0 : 1);
  }
}

// The clip of a get_timeline view with its track's label, or null.
export function clipOf(view, id) {
  for (const track of view.tracks)
    for (const clip of track.clips)
      if (clip.id === id) return { ...clip, trackLabel: track.track };
  return null;
}
