// The SDK's own stdio server with the echo tool: the reference the pipe benchmark compares the test host
// against.
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { makeEchoServer } from './echo_server.mjs';

await makeEchoServer().connect(new StdioServerTransport());
