// Drives `lirvo --mcp` (no project: a new one) through the generation tools with the SDK's client and prints
// every result as one JSON object for the caller to check: node generation_client.mjs LIRVO
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [lirvo] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: lirvo, args: ['--mcp'], env: process.env, stderr: 'inherit' });
const client = new Client({ name: 'lirvo-generation-test', version: '1.0.0' });
await client.connect(transport);

// The structured content when there is one, else the first text; with the error flag.
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  return { isError: !!result.isError, value: result.structuredContent ?? result.content?.[0]?.text };
}

const seen = {};
seen.voices = await call('list_voices', {});
seen.speech = await call('generate_speech', { text: 'Merhaba dünya. Bugün güzel bir gün.', captions_at: '00:00:00:00' }); // a timecode, read off the message thread too
seen.image = await call('generate_image', { prompt: 'A red fox in the snow', aspect: '16:9' });
const still = seen.image.value?.media?.id;
seen.video = await call('generate_video', { prompt: 'The fox runs off', image_media_id: still, seconds: 4 });
seen.secondVideo = await call('generate_video', { prompt: 'Once more', seconds: 3 });
seen.project = await call('get_project', {});
seen.media = await call('list_media', {});
seen.timeline = await call('get_timeline', {});
await client.close();
process.stdout.write(JSON.stringify(seen) + '\n');
