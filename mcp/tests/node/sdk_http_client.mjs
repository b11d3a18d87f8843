// Drives an MCP endpoint over HTTP with the SDK's streamable HTTP client and prints what it saw as one
// JSON object: node sdk_http_client.mjs URL
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const url = new URL(process.argv[2]);
const seen = {};

async function connect(name) {
  const transport = new StreamableHTTPClientTransport(url);
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}

const { client, transport } = await connect('lirvo-http-test');
seen.ping = await client.ping();
seen.tools = (await client.listTools()).tools;
seen.echo = (await client.callTool({ name: 'echo', arguments: { text: 'hi' } })).content[0].text;
seen.item = JSON.parse((await client.readResource({ uri: 'test://item/7' })).contents[0].text).id === '7' ? 'item 7' : 'wrong';
seen.prompt = (await client.getPrompt({ name: 'greet', arguments: { name: 'Ann!' } })).messages[0].content.text;
const sessionId = transport.sessionId;
await transport.terminateSession();
// The closed session is gone for every client now.
const after = await fetch(url, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'Mcp-Session-Id': sessionId },
  body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
});
seen.afterTerminate = after.status;
await client.close();

// Eight clients at once, 200 calls each: every answer its own, every session distinct.
const clients = await Promise.all(Array.from({ length: 8 }, (_, i) => connect(`parallel-${i}`)));
let wrong = 0;
let calls = 0;
await Promise.all(clients.map(async ({ client: each }, i) => {
  for (let n = 0; n < 200; ++n) {
    const text = `client ${i} call ${n}`;
    const result = await each.callTool({ name: 'echo', arguments: { text } });
    if (result.content[0].text !== text)
      ++wrong;
    ++calls;
  }
}));
const sessions = new Set(clients.map(({ transport: each }) => each.sessionId)).size;
for (const { client: each, transport: eachTransport } of clients) {
  await eachTransport.terminateSession();
  await each.close();
}
seen.concurrent = { wrong, calls, sessions };
process.stdout.write(JSON.stringify(seen) + '\n');
