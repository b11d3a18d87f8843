// The p50 of sequential echo calls made by the SDK's client over HTTP to URL, and through
// `LIRVO --mcp` (the bridge to the same endpoint) over stdio: node sdk_latency.mjs URL LIRVO COUNT
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [url, lirvo, countText] = process.argv.slice(2);
const count = Number(countText);

async function p50(transport) {
  const client = new Client({ name: 'latency', version: '1.0.0' });
  await client.connect(transport);
  const samples = [];
  for (let i = 0; i < count + 200; ++i) {
    const started = process.hrtime.bigint();
    await client.callTool({ name: 'echo', arguments: { text: 'hi' } });
    if (i >= 200)
      samples.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  await client.close();
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}

const http = await p50(new StreamableHTTPClientTransport(new URL(url)));
const bridged = await p50(new StdioClientTransport({ command: lirvo, args: ['--mcp'], env: { ...process.env } }));
process.stdout.write(JSON.stringify({ http, bridged }) + '\n');
