// Drives `lirvo --mcp PROJECT` with the SDK's client: lists the tools, then calls each clip tool and looks
// for its edit in get_timeline. Exits 77 when the program registers no editor tools, 1 on any mismatch.
// node tool_client.mjs LIRVO PROJECT
import { Checker, clipOf, connect } from './client_support.mjs';

const [lirvo, project] = process.argv.slice(2);
const client = await connect(lirvo, project, 'lirvo-tool-test', 'get_timeline');
const checker = new Checker(client);
const check = checker.check.bind(checker);
const call = checker.call.bind(checker);
async function timeline() {
  return call('get_timeline', {});
}

const before = await timeline();
check('opened project', before.sequence.name === 'Main' && clipOf(before, 9)?.transition_in?.type === 'Cross Dissolve', before.sequence);

await call('trim_clip', { clip_id: 9, edge: 'end', delta_frames: -30 });
let view = await timeline();
check('trim shows', clipOf(view, 9)?.duration === 60 && clipOf(view, 10)?.duration === 60, [clipOf(view, 9), clipOf(view, 10)]);

await call('move_clips', { clip_ids: [9], delta_frames: 30 });
view = await timeline();
check('move shows', clipOf(view, 9)?.start === 120 && clipOf(view, 10)?.start === 120, [clipOf(view, 9), clipOf(view, 10)]);

const split = await call('split_clip', { clip_id: 7, at: 45 });
view = await timeline();
check('split shows', split.new_clip_ids.length === 2 && clipOf(view, 7)?.duration === 45, [split, clipOf(view, 7)]);

await call('set_clip_speed', { clip_ids: [7], speed_percent: 200 });
view = await timeline();
check('speed shows', clipOf(view, 7)?.speed_percent === 200, clipOf(view, 7));

await call('set_clip_properties', { clip_ids: [7], name: 'Opening', enabled: false, link: false });
view = await timeline();
check('properties show', clipOf(view, 7)?.name === 'Opening' && clipOf(view, 7)?.enabled === false && !('link_id' in clipOf(view, 7)), clipOf(view, 7));

await call('close_gap', { track: 'V1', at: 100 });
view = await timeline();
check('gap closed', clipOf(view, 9)?.start < 120, clipOf(view, 9));

const placed = await call('add_clip', { media_id: 1, at: 600, source_in_seconds: 1, source_out_seconds: 2, video_track: 'V2' });
view = await timeline();
check('placement shows', placed.clips.length === 2 && clipOf(view, placed.clips[0].id)?.trackLabel === 'V2', placed);

await call('delete_clips', { clip_ids: [placed.clips[0].id] });
view = await timeline();
check('delete shows', clipOf(view, placed.clips[0].id) === null && clipOf(view, placed.clips[1].id) === null, placed);

await call('set_track', { track: 'A1', name: 'Dialogue', volume_db: -3 });
await call('add_track', { type: 'audio' });
view = await timeline();
const a1 = view.tracks.find((track) => track.track === 'A1');
check('track tools show', a1?.name === 'Dialogue' && a1?.volume_db === -3 && view.tracks.some((t) => t.track === 'A4'), a1);

await call('open_sequence', { sequence_id: 2 });
view = await timeline();
check('other sequence', view.sequence.name === 'Alternate' && clipOf(view, 9)?.duration === 90, view.sequence);

await checker.finish('all tool edits seen in get_timeline');
