"""An independent model of a dock tree: splitting, removing, reading, divider drags and the layout.

Reads one JSON object a line: an operation, then the tree and the leaf bounds the program had after it.
Prints "ok", or the first step where the model disagrees.
"""
import json
import math
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def leaf(name):
    return {'leaf': name}


def rnd(x):
    return math.copysign(math.floor(abs(x) + 0.5), x)


class Area:
    def __init__(self):
        self.root = leaf('X')
        self.size = (0, 0)
        self.grabbed = None
        self.start = 0.0

    def leaves(self, n=None, out=None):
        n = self.root if n is None else n
        out = [] if out is None else out
        if 'leaf' in n:
            out.append(n['leaf'])
        else:
            self.leaves(n['a'], out)
            self.leaves(n['b'], out)
        return out

    def find(self, n, name):
        if 'leaf' in n:
            return n if n['leaf'] == name else None
        return self.find(n['a'], name) or self.find(n['b'], name)

    def split(self, existing, new, edge, fraction):
        node = self.find(self.root, existing)
        if edge == 0 or node is None:
            return
        self.grabbed = None
        old, fresh = leaf(node.pop('leaf')), leaf(new)
        node['v'] = edge in (3, 4)
        if edge in (1, 3):
            node['a'], node['b'], node['r'] = fresh, old, f32(fraction)
        else:
            node['a'], node['b'], node['r'] = old, fresh, f32(1.0 - f32(fraction))

    def remove(self, name):
        if name == 'X':
            return

        def walk(n):
            if 'leaf' in n:
                return False
            for side, other in (('a', 'b'), ('b', 'a')):
                if 'leaf' in n[side] and n[side]['leaf'] == name:
                    sibling = n[other]
                    n.clear()
                    n.update(sibling)
                    return True
            return walk(n['a']) or walk(n['b'])

        if walk(self.root):
            self.grabbed = None

    def read(self, value, known):
        def build(v):
            if not isinstance(v, dict):
                return None
            if 'leaf' in v:
                return leaf(v['leaf']) if v['leaf'] in known else None
            if 'a' not in v or 'b' not in v:
                return None
            a, b = build(v['a']), build(v['b'])
            if a is None or b is None:
                return a if a is not None else b
            r = float(v.get('r', 0.0))
            return {'v': bool(v.get('v', False)), 'r': f32(min(max(r, 0.05), 0.95)), 'a': a, 'b': b}

        self.grabbed = None
        self.root = leaf('X')
        built = build(value)
        if built is not None:
            self.root = built
            if 'X' not in self.leaves():
                self.root = leaf('X')

    def layout(self):
        bounds, dividers = {}, []

        def node(n, x, y, w, h):
            n['_bounds'] = (x, y, w, h)
            if 'leaf' in n:
                bounds[n['leaf']] = [x, y, w, h]
                return
            s = h if n['v'] else w
            first = int(rnd((s - 4) * n['r']))
            lo = 80 if s > 159 else s // 2
            first = max(lo, min(first, s - 84))
            if n['v']:
                n['_divider'] = (x, y + first, w, 4)
                node(n['a'], x, y, w, first)
                node(n['b'], x, y + first + 4, w, max(h - first - 4, 0))
            else:
                n['_divider'] = (x + first, y, 4, h)
                node(n['a'], x, y, first, h)
                node(n['b'], x + first + 4, y, max(w - first - 4, 0), h)

        node(self.root, 0, 0, self.size[0], self.size[1])
        return bounds

    def divider_at(self, px, py):
        def walk(n):
            if 'leaf' in n:
                return None
            x, y, w, h = n['_divider']
            if x <= px < x + w and y <= py < y + h:
                return n
            return walk(n['a']) or walk(n['b'])

        return walk(self.root)

    def press(self, px, py):
        self.layout()
        self.grabbed = self.divider_at(px, py)
        if self.grabbed is not None:
            self.start = self.grabbed['r']

    def drag(self, d):
        n = self.grabbed
        if n is None:
            return
        s = n['_bounds'][3] if n['v'] else n['_bounds'][2]
        n['r'] = f32(min(max(d / max(s - 4, 1) + self.start, 0.05), 0.95))


def plain(n):
    if 'leaf' in n:
        return {'leaf': n['leaf']}
    return {'v': n['v'], 'r': n['r'], 'a': plain(n['a']), 'b': plain(n['b'])}


area = Area()
for number, line in enumerate(sys.stdin):
    step = json.loads(line)
    op = step['op']
    if op == 'size':
        area.size = tuple(step['size'])
    elif op == 'split':
        area.split(step['existing'], step['new'], step['edge'], step['fraction'])
    elif op == 'remove':
        area.remove(step['name'])
    elif op == 'read':
        area.read(json.loads(step['text']), set(step['known']))
    elif op == 'press':
        area.press(*step['at'])
    elif op == 'drag':
        area.drag(step['d'])
    bounds = area.layout()
    if plain(area.root) != step['tree'] or bounds != {b[0]: b[1:] for b in step['bounds']}:
        print('step', number, op, json.dumps(step), json.dumps(plain(area.root)), json.dumps(bounds))
        sys.exit(0)
print('ok')
