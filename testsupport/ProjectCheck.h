/*
 * Checks a saved project file with a Python script that is embedded here as text and run in a
 * process of its own. The script loads the JSON, then goes through the media, the sequences with
 * their tracks, clips, captions and markers, the nesting between sequences, and last the subclips,
 * labels and rate interpretations. It gathers broken rules in a list and prints them at the end,
 * so one run can report several. The exit code tells only whether the script ran through; the
 * faults themselves travel on standard output.
 */
#pragma once

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <string>

namespace lirvo::testing {

// An independent reader of saved projects: python's json and the rules every project must keep, written
// without the program's own reader. Prints one line per fault.
inline constexpr const char* kProjectCheckScript = R"PY(
import json, sys
faults = []
def fault(text):
    faults.append(text)
doc = json.load(open(sys.argv[1], encoding='utf-8'))
if doc.get('app') != 'Lirvo' or doc.get('version') != 1:
    fault('not a project of version 1')
media = {}
for item in doc.get('media', []):
    if not 1 <= item['id'] <= 999999:
        fault('media id %d outside 1..999999' % item['id'])
    if item['id'] in media:
        fault('media id %d twice' % item['id'])
    media[item['id']] = item
sequences = [doc['sequence']] + doc.get('sequences', [])
ids = [s['id'] for s in sequences]
if len(set(ids)) != len(ids):
    fault('sequence ids repeat: %s' % ids)
byId = {s['id']: s for s in sequences}
def nests(s):
    for kind in ('video', 'audio'):
        for track in s[kind]:
            for clip in track['clips']:
                if clip['kind'] == 'nest':
                    yield clip
for s in sequences:
    where = 'sequence %d' % s['id']
    if not 1.0 <= s['fps'] <= 1000.0:
        fault('%s: rate %r' % (where, s['fps']))
    if not (1 <= s['width'] <= 16384 and 1 <= s['height'] <= 16384):
        fault('%s: size %dx%d' % (where, s['width'], s['height']))
    if not s['video'] or not s['audio']:
        fault('%s: a kind of track is missing' % where)
    clipIds, trackIds = set(), set()
    for kind in ('video', 'audio'):
        for n, track in enumerate(s[kind]):
            if track['id'] in trackIds:
                fault('%s: track id %d twice' % (where, track['id']))
            trackIds.add(track['id'])
            end = 0
            for clip in track['clips']:
                at = '%s %s%d clip %d' % (where, kind[0].upper(), n + 1, clip['id'])
                if clip['id'] in clipIds:
                    fault(at + ': id twice')
                clipIds.add(clip['id'])
                if clip['id'] >= s['nextId']:
                    fault(at + ': id not below the counter %d' % s['nextId'])
                if clip['start'] < 0 or clip['dur'] < 1:
                    fault(at + ': start %d, duration %d' % (clip['start'], clip['dur']))
                if clip['start'] < end:
                    fault(at + ': overlaps the clip before')
                end = clip['start'] + clip['dur']
                if not 0.05 <= clip['speed'] <= 20.0:
                    fault(at + ': speed %r' % clip['speed'])
                if clip['link'] < 0:
                    fault(at + ': link group %d' % clip['link'])
                for edge in ('tin', 'tout'):
                    t = clip.get(edge)
                    if t and not 1 <= t['dur'] <= clip['dur']:
                        fault(at + ': %s of %d frames on a clip of %d' % (edge, t['dur'], clip['dur']))
                if clip['kind'] in ('video', 'audio') and clip['media'] >= 1000000:
                    fault(at + ': media id %d is a subclip id' % clip['media'])
                if clip['kind'] == 'nest':
                    inner = byId.get(clip['sequence'])
                    if inner is None:
                        fault(at + ': nests the missing sequence %d' % clip['sequence'])
                    elif clip['angle'] >= len(inner['video']):
                        fault(at + ': angle %d of %d tracks' % (clip['angle'], len(inner['video'])))
    for point in ('in', 'out'):
        if s[point] < -1:
            fault('%s: %s point %d' % (where, point, s[point]))
    previous = None
    for caption in s['captions']:
        if caption['start'] < 0 or caption['end'] <= caption['start']:
            fault('%s: caption %d..%d' % (where, caption['start'], caption['end']))
        if previous and caption['start'] < previous['end']:
            fault('%s: caption at %d overlaps the one before' % (where, caption['start']))
        previous = caption
    for marker in s['markers']:
        if marker['frame'] < 0:
            fault('%s: marker at %d' % (where, marker['frame']))
# No sequence may contain itself through nest clips.
def reaches(start, goal, seen):
    for clip in nests(byId[start]):
        inner = clip['sequence']
        if inner == goal:
            return True
        if inner in byId and inner not in seen:
            seen.add(inner)
            if reaches(inner, goal, seen):
                return True
    return False
for s in sequences:
    if reaches(s['id'], s['id'], set()):
        fault('sequence %d contains itself' % s['id'])
subclipIds = set()
for sub in doc.get('subclips', []):
    if sub['id'] < 1000001 or sub['id'] in subclipIds:
        fault('subclip id %d' % sub['id'])
    subclipIds.add(sub['id'])
    if sub['media'] not in media:
        fault('subclip %d of the missing media %d' % (sub['id'], sub['media']))
    if not 0 <= sub['in'] < sub['out']:
        fault('subclip %d covers %r..%r' % (sub['id'], sub['in'], sub['out']))
for key, label in doc.get('labels', []):
    if not 1 <= label <= 8:
        fault('label %d on %d' % (label, key))
for key, fps in doc.get('interpretFps', []):
    if key not in media or not 1.0 <= fps <= 1000.0:
        fault('interpretation %r of media %d' % (fps, key))
print('\n'.join(faults))
)PY";

// The faults the independent reader finds in the project file, one per line; empty when it keeps every
// rule. A reader that could not run at all says so.
inline std::string projectFaults(const std::string& path)
{
    // No shell is involved, so neither the script nor the path needs quoting; the path arrives as
    // sys.argv[1]. Clips must be stored in time order, since each start is held against the end of
    // the clip before: one at 10 lasting 5 sets the end to 15, so a next start of 14 is a fault
    // and 15 is not. For nesting, if sequence 1 holds 2 and 2 holds 1, the search from 1 comes
    // back to 1 and both are reported. The set of sequences already seen ends the search when it
    // meets a loop that does not pass through its start.
    const ProcessResult result = runProcess({python3(), "-c", kProjectCheckScript, path});
    // Broken rules still exit with 0, so another code means that python did not start (-1) or that
    // the script stopped on an exception. A file that is not JSON, or a clip without its 'start',
    // ends so, and the traceback on standard error becomes part of the answer.
    if (result.exitCode != 0)
        return "the checker failed: " + result.err;
    // Joining an empty list gives an empty text, to which print adds a line feed, so a project
    // without faults yields exactly that one character. It is turned into an empty string so that
    // a test can compare with "". Otherwise the text is returned as printed, its last line feed
    // included.
    return result.out.size() == 1 && result.out[0] == '\n' ? std::string() : result.out;
}

} // namespace lirvo::testing
