// The SDK's own streamable HTTP server (stateful, JSON responses) with the echo tool: the reference the
// HTTP benchmark compares the test host against. Prints "started URL" once listening.
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { isInitializeRequest } from '@modelcontextprotocol/sdk/types.js';
import { makeEchoServer } from './echo_server.mjs';

const transports = new Map();
const httpServer = http.createServer(async (req, res) => {
  const chunks = [];
  for await (const chunk of req)
    chunks.push(chunk);
  const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString()) : undefined;
  const sessionId = req.headers['mcp-session-id'];
  let transport = sessionId ? transports.get(sessionId) : undefined;
  if (!transport && req.method === 'POST' && isInitializeRequest(body)) {
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: true,
      onsessioninitialized: id => transports.set(id, transport),
    });
    await makeEchoServer().connect(transport);
  }
  if (!transport) {
    res.writeHead(404).end();
    return;
  }
  await transport.handleRequest(req, res, body);
});
httpServer.keepAliveTimeout = 60000;
httpServer.listen(0, '127.0.0.1', () => {
  process.stdout.write(`started http://127.0.0.1:${httpServer.address().port}/mcp\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
