// Drives `lirvo --mcp PROJECT` with the SDK's client through a title, its animation, a marker, two captions,
// a caption file and undo, checking get_timeline and the written file after each step. Exits 77 when the
// program registers none of these tools, 1 on any mismatch.
// node graphics_client.mjs LIRVO PROJECT
import { Checker, clipOf, connect } from './client_support.mjs';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [lirvo, project] = process.argv.slice(2);
const client = await connect(lirvo, project, 'lirvo-graphics-test', 'add_title');
const checker = new Checker(client);
const check = checker.check.bind(checker);
const call = checker.call.bind(checker);
const timeline = () => call('get_timeline', {});
const captionsFile = join(dirname(project), 'captions.srt');
// The cues of a SubRip text as [first line, text] pairs.
function cues(text) {
  return text.trim() === '' ? [] : text.trim().split(/\r?\n\r?\n/).map((block) => {
    const lines = block.split(/\r?\n/);
    return [lines[1], lines.slice(2).join('\n')];
  });
}

const title = await call('add_title', { text: 'Fish & Chips', at: 30, x: 960, y: 900 });
let view = await timeline();
check('title shows', clipOf(view, title.id)?.kind === 'text' && clipOf(view, title.id)?.trackLabel === 'V2'
  && clipOf(view, title.id)?.name === 'Fish & Chips', clipOf(view, title.id));

const applied = await call('apply_animation_preset', { clip_ids: [title.id], preset: 'fade_in_out' });
check('preset answer', applied === 'Applied Fade In && Out', applied);
const detail = await call('get_clip', { clip_id: title.id });
const opacity = detail.effects.find((effect) => effect.name === 'Opacity').params[0];
check('preset keys', JSON.stringify(opacity.keyframes?.map((key) => key.frame)) === '[0,15,134,149]', opacity);

const marker = await call('add_marker', { at: 45, name: 'Cue' });
view = await timeline();
check('marker shows', marker.index === 0 && view.markers.length === 1 && view.markers[0].frame === 45, view.markers);

await call('add_caption', { start: 30, end: 75, text: 'Fish & Chips' });
await call('add_caption', { start: '00:00:03:00', end: '00:00:04:15', text: 'two\nlines' });
view = await timeline();
check('captions show', view.captions.length === 2 && view.captions[1].start === 90 && view.captions[1].text === 'two\nlines', view.captions);

const wrote = await call('export_captions', { path: captionsFile });
check('export answer', wrote === `Wrote ${captionsFile}`, wrote);
check('file holds the captions', JSON.stringify(cues(readFileSync(captionsFile, 'utf8'))) === JSON.stringify([
  ['00:00:01,000 --> 00:00:02,500', 'Fish & Chips'], ['00:00:03,000 --> 00:00:04,500', 'two\nlines']]),
  readFileSync(captionsFile, 'utf8'));

const undone = await call('undo', { steps: 3 });
check('undo answer', undone === 'Undid 3 step(s)', undone);
view = await timeline();
check('undo shows', view.markers.length === 0 && view.captions.length === 0 && clipOf(view, title.id) !== null, view);
await call('export_captions', { path: captionsFile });
check('file follows the undo', cues(readFileSync(captionsFile, 'utf8')).length === 0, readFileSync(captionsFile, 'utf8'));

await checker.finish('every step seen in get_timeline and the file');
