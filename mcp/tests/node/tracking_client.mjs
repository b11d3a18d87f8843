// Drives `lirvo --mcp PROJECT` with the SDK's client as a new user would track a mask: an ffmpeg-made movie
// of a noise patch moving 3 px a frame to the right over grey, a rectangle mask over the patch, tracking
// forward from the first frame, then get_clip until the keys are there. Center X must follow the patch
// within 1.5 px, Center Y stay put, and neither Rotation nor Scale be keyed. Exits 77 when the program
// registers no track_mask, 1 on any mismatch.
// node tracking_client.mjs LIRVO PROJECT
import { Checker, connect } from './client_support.mjs';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';

const [lirvo, project] = process.argv.slice(2);
const folder = dirname(project);
const patch = join(folder, 'patch.png');
const movie = join(folder, 'patch.mp4');
// One still of noise, laid over the grey at x = 60 + 3n in RGB, so that no chroma rounding moves it to even
// columns.
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x808080:s=48x48,noise=alls=100:allf=u',
  '-frames:v', '1', patch]);
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x808080:s=320x240:r=25:d=1.6', '-loop', '1',
  '-framerate', '25', '-i', patch, '-filter_complex',
  "[0]format=rgb24[b];[1]format=rgb24[p];[b][p]overlay=x='60+round(75*t)':y=96:shortest=1:format=rgb",
  '-c:v', 'libx264', '-crf', '8', '-pix_fmt', 'yuv420p', movie]);

const client = await connect(lirvo, project, 'lirvo-tracking-test', 'track_mask');
const checker = new Checker(client);
const check = checker.check.bind(checker);
const call = checker.call.bind(checker);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const json = (answer) => (typeof answer === 'string' ? JSON.parse(answer) : answer);

await call('new_sequence', { name: 'Tracking', width: 320, height: 240, fps: 25 });
const imported = json(await call('import_media', { paths: [movie] }));
const placed = json(await call('add_clip', { media_id: imported.imported[0].id, at: 0 }));
const clipId = placed.clips[0].id;
// Over the patch at frame 0: its centre (84, 120) is (-76, 0) from the picture's centre.
const mask = json(await call('add_mask', { clip_id: clipId, shape: 'rectangle', center_x: -76, center_y: 0, width: 44, height: 44 }));
check('mask added', Number.isInteger(mask.index), mask);
await call('set_playhead', { frame: 0 });
const started = await call('track_mask', { clip_id: clipId, effect: mask.index });
check('tracking starts', typeof started === 'string' && started.startsWith('Tracking started'), started);

const param = (clip, name) => clip.effects[mask.index].params.find((p) => p.name === name);
let clip = null;
for (let tries = 0; tries < 600; ++tries) {
  clip = json(await call('get_clip', { clip_id: clipId }));
  if (param(clip, 'Center X')?.keyframes?.length > 0) break;
  await sleep(100);
}
const centreX = param(clip, 'Center X').keyframes ?? [];
const centreY = param(clip, 'Center Y').keyframes ?? [];
check('Center X keyed over the clip', centreX.length >= 30, centreX.length);
const offPath = centreX.filter((key) => key.frame < 39 && Math.abs(key.value - (-76 + 3 * key.frame)) > 1.5);
check('Center X follows the patch within 1.5 px', offPath.length === 0, offPath);
check('Center Y stays put', centreY.every((key) => Math.abs(key.value) <= 1.5), centreY);
check('no Rotation keys', param(clip, 'Rotation').keyframes === undefined, param(clip, 'Rotation'));
check('no Scale keys', param(clip, 'Scale').keyframes === undefined, param(clip, 'Scale'));

await checker.finish('the mask followed the patch');
