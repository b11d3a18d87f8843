# An independent reading of how the project panel lists a project, checked against what the panel built.
# Input: one JSON object per line with the project and the panel's rows. Output: the numbers of the
# projects whose rows differ, one per line, then "checked N".
import json
import sys


FOLDS = {'\u0130': 'i', '\u0131': 'i', '\u017f': 's', '\u03c2': '\u03c3'}


def lower(text):
    # Lower case, with the dotted and dotless i one letter whatever the language.
    return ''.join(FOLDS.get(c, c.lower()) for c in text)


def model(p):
    working = []
    for s in sorted(p['sequences'], key=lambda s: s['id']):
        working.append({'id': -s['id'], 'name': s['name'] + ('  (open)' if s['active'] else '')})
    for m in sorted(p['media'], key=lambda m: m['id']):
        working.append({'id': m['id'], 'name': m['name']})
        for sub in p['subclips']:
            if sub['media'] == m['id']:
                working.append({'id': sub['id'], 'name': sub['name']})
    search = lower(p['search'])
    if search:
        return [(r['id'], False, 0, r['name']) for r in working if search in lower(r['name'])]
    bin_of = {int(k): v for k, v in p['binItems'].items()}
    known = set(p['bins'])
    rows, shown = [], set()
    for name in p['bins']:
        rows.append((0, True, 0, name))
        if name in p['collapsed'] or name in shown:
            continue
        shown.add(name)
        rows += [(r['id'], False, 1, r['name']) for r in working if bin_of.get(r['id'], '') == name]
    rows += [(r['id'], False, 0, r['name']) for r in working if bin_of.get(r['id'], '') not in known]
    return rows


checked = 0
for number, line in enumerate(sys.stdin):
    p = json.loads(line)
    got = [(r['id'], r['isBin'], r['depth'], r['name']) for r in p['rows']]
    if got != model(p):
        print(number)
    checked += 1
print('checked', checked)
