// Drives `lirvo --mcp PROJECT` with the SDK's client as a new user would export: a 2 s 30 fps test movie
// with a tone on the timeline, three exports queued (one of them over an existing file), the clip deleted
// at once, the second export cancelled while it runs; then ffprobe, soxi and the folder judge the files.
// Exits 77 when the program registers no export tools, 1 on any mismatch.
// node export_client.mjs LIRVO PROJECT
import { Checker, connect } from './client_support.mjs';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [lirvo, project] = process.argv.slice(2);
const folder = join(dirname(project), 'exports');
execFileSync('mkdir', ['-p', folder]);
const source = join(dirname(project), 'testsrc.mov');
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=30:duration=2', '-f', 'lavfi',
  '-i', 'sine=frequency=440:duration=2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', source]);
const earlier = 'an earlier export that must survive its cancelled replacement';
writeFileSync(join(folder, 'b.mov'), earlier);

const client = await connect(lirvo, project, 'lirvo-export-test', 'export_video');
const checker = new Checker(client);
const check = checker.check.bind(checker);
const call = checker.call.bind(checker);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const status = async () => (await call('get_export_status', {})).exports ?? JSON.parse(await call('get_export_status', {})).exports;

await call('new_sequence', {});
const imported = await call('import_media', { paths: [source] });
const media = imported.imported[0].id;
const placed = await call('add_clip', { media_id: media, at: 0 });
const clipIds = placed.clips.map((clip) => clip.id);
await call('export_video', { path: join(folder, 'a.mp4'), format: 'h264_mp4' });
await call('export_video', { path: join(folder, 'b.mov'), format: 'prores_4444', width: 3840, height: 2160 });
await call('export_video', { path: join(folder, 'c.wav'), format: 'wav' });
await call('delete_clips', { clip_ids: clipIds });
const view = await call('get_timeline', {});
check('the timeline is empty', view.tracks.every((track) => track.clips.length === 0), view.tracks);

let exports = await status();
for (let i = 0; i < 6000 && exports[1].state !== 'running'; ++i) {
  await sleep(20);
  exports = await status();
}
check('b runs', exports[1].state === 'running', exports);
await call('cancel_export', { index: 1 });
for (let i = 0; i < 6000 && exports.some((e) => e.state === 'waiting' || e.state === 'running'); ++i) {
  await sleep(50);
  exports = await status();
}
check('states', JSON.stringify(exports.map((e) => e.state)) === '["done","cancelled","done"]', exports);

const probe = (args) => execFileSync('ffprobe', ['-v', 'error', ...args], { encoding: 'utf8' }).trim();
const a = join(folder, 'a.mp4');
check('a.mp4 streams', probe(['-show_entries', 'stream=codec_name', '-of', 'csv=p=0', a]) === 'h264\naac',
  probe(['-show_entries', 'stream=codec_name', '-of', 'csv=p=0', a]));
check('a.mp4 frames', probe(['-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=nb_read_frames', '-of',
  'csv=p=0', a]) === '60', 'frame count');
const luma = probe(['-f', 'lavfi', '-i', `movie=${a},signalstats`, '-show_entries', 'frame_tags=lavfi.signalstats.YAVG',
  '-of', 'csv=p=0']).split('\n').map(Number);
check('a.mp4 not black', luma.length === 60 && Math.min(...luma) > 30, luma.slice(0, 5));

const c = join(folder, 'c.wav');
const soxi = (flag) => execFileSync('soxi', [flag, c], { encoding: 'utf8' }).trim();
check('c.wav', soxi('-c') === '2' && soxi('-b') === '24' && soxi('-D') === '2.000000', [soxi('-c'), soxi('-b'), soxi('-D')]);
check('b.mov kept', readFileSync(join(folder, 'b.mov'), 'utf8') === earlier, 'b.mov changed');
check('no temporary file', JSON.stringify(readdirSync(folder).sort()) === '["a.mp4","b.mov","c.wav"]', readdirSync(folder));

await checker.finish('the queue exported a and c, kept b, and left nothing behind');
