#pragma once

// A drag source speaking XDND 5, in python-xlib, for the tests of dragging files on to windows.
// Arguments: the target window, the mode, then points "x,y" in window coordinates. It enters offering
// text/uri-list (mode "plain": only text/plain), sends a position for each point once the previous one
// was answered, and then leaves (mode "leave") or drops at the last point ("drop", "plain"). It prints
// one line per status ("status 1" when accepted) and "finished 1" or "finished 0" after a drop.

namespace pelorin::x11::testing {

inline constexpr const char* kXdndSourceScript = R"(
import sys, time
from Xlib import display, X, Xatom
from Xlib.protocol import event
d = display.Display()
target = d.create_resource_object('window', int(sys.argv[1]))
mode = sys.argv[2]
points = [tuple(int(v) for v in p.split(',')) for p in sys.argv[3:]]
src = d.screen().root.create_window(0, 0, 1, 1, 0, 0)
A = d.intern_atom
uris = b'file:///tmp/a%20b.mov\r\nfile:///tmp/caf%E9.mkv\r\n'
src.set_selection_owner(A('XdndSelection'), X.CurrentTime)
geo = target.translate_coords(d.screen().root, 0, 0)
def send(kind, data):
    target.send_event(event.ClientMessage(window=target, client_type=A(kind), data=(32, data)))
    d.flush()
def position(p):
    send('XdndPosition', [src.id, 0, ((-geo.x + p[0]) << 16) | (-geo.y + p[1]), X.CurrentTime, A('XdndActionCopy')])
offered = A('text/plain') if mode == 'plain' else A('text/uri-list')
send('XdndEnter', [src.id, 5 << 24, offered, 0, 0])
position(points[0])
answered = 1
deadline = time.time() + 8
while time.time() < deadline:
    e = d.next_event()
    if e.type == X.SelectionRequest:
        if e.target == A('text/uri-list'):
            e.requestor.change_property(e.property, A('text/uri-list'), 8, uris)
            prop = e.property
        else:
            prop = X.NONE
        e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                               target=e.target, property=prop))
        d.flush()
    elif e.type == X.ClientMessage and e.client_type == A('XdndStatus'):
        print('status', e.data[1][1] & 1, flush=True)
        if answered < len(points):
            time.sleep(0.1) # lets the target fetch the names between positions
            position(points[answered])
            answered += 1
        elif mode == 'leave':
            send('XdndLeave', [src.id, 0, 0, 0, 0])
            d.sync()
            break
        else:
            send('XdndDrop', [src.id, 0, X.CurrentTime, 0, 0])
    elif e.type == X.ClientMessage and e.client_type == A('XdndFinished'):
        print('finished', e.data[1][1] & 1, flush=True)
        break
)";

} // namespace pelorin::x11::testing
