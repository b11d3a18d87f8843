/*
 * Copies and pastes text through the X CLIPBOARD selection with one hidden input-only window.
 * Copying stores the text and claims the selection; other clients' requests then arrive in
 * handleXEvent and are answered from the stored text, in chunks when it is large. Pasting our own
 * text reads it from memory, while pasting another client's sends a conversion request and keeps
 * dispatching events until the handlers set the awaited flags. The window belongs to one
 * connection generation and is made anew when that changes.
 */
#include "pelorin/platform/x11/X11Clipboard.h"

#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/x11/X11Connection.h"

#include <X11/Xatom.h>

#include <chrono>
#include <map>
#include <memory>
#include <poll.h>

namespace pelorin::x11 {

namespace {
// Another owner gets this long to answer before the paste comes back empty.
constexpr auto kOwnerTimeout = std::chrono::seconds(1);
// Text above this goes out in INCR pieces of this size: far below any server's request limit, and
// about what desktop toolkits use.
constexpr std::size_t kIncrChunk = 256 * 1024;

// A transfer to a requestor too large for one property, sent in chunks as it deletes each.
struct OutgoingIncr {
    ::Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::string data;
    // Bytes of data already sent; equal to data.size() once only the closing empty chunk is left.
    std::size_t offset = 0;
};

class ClipboardWindow final : public X11EventTarget {
public:
    explicit ClipboardWindow(X11Connection& c) : connection_(c), generation_(c.generation())
    {
        XSetWindowAttributes attributes {};
        // serverTime and an incoming chunked transfer both wait for PropertyNotify on this window,
        // which the server sends only with this mask.
        attributes.event_mask = PropertyChangeMask;
        window_ = XCreateWindow(c.display(), c.root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                CWEventMask, &attributes);
        c.addTarget(window_, this);
        // Requestors' property deletions during an outgoing transfer reach this window too.
    }
    ~ClipboardWindow() override
    {
        // Only while our connection is still the open one; a closed one took the window with it.
        const X11Connection* open = X11Connection::existing();
        // The generation is compared as well as the address, since a later connection may be
        // allocated where the old one was.
        if (!lost_ && open == &connection_ && open->generation() == generation_) {
            connection_.removeTarget(window_);
            // Requestors' windows are registered with this object as their target and would keep a
            // dangling pointer to it.
            for (auto& [w, t] : outgoing_)
                connection_.removeTarget(w);
            XDestroyWindow(connection_.display(), window_);
        }
    }

    int generation() const { return generation_; }

    bool claim(const std::string& text, bool failForTests)
    {
        Display* d = connection_.display();
        const Atom clipboard = connection_.atom("CLIPBOARD");
        const Time now = serverTime();
        // The text is kept first, so a request arriving right after the claim is answered with it.
        std::string previous = std::move(text_);
        text_ = text;
        if (!failForTests)
            XSetSelectionOwner(d, clipboard, window_, now);
        // XSetSelectionOwner reports no refusal, so the owner is read back. On failure the old
        // text returns, because this window may still own the selection from an earlier copy.
        if (failForTests || XGetSelectionOwner(d, clipboard) != window_) {
            text_ = std::move(previous);
            return false;
        }
        owned_ = true;
        connection_.flush();
        return true;
    }

    // Asked of the server: a SelectionClear may still be on its way.
    bool ownsClipboard()
    {
        if (owned_ && XGetSelectionOwner(connection_.display(), connection_.atom("CLIPBOARD")) != window_)
            owned_ = false;
        return owned_;
    }
    const std::string& text() const { return text_; }

    std::string request()
    {
        Display* d = connection_.display();
        const Atom clipboard = connection_.atom("CLIPBOARD");
        if (XGetSelectionOwner(d, clipboard) == 0)
            return {};
        // UTF-8 is tried first, and Latin-1 only after a refusal. A timeout ends the search, so a
        // silent owner costs one wait and not two.
        for (const char* target : {"UTF8_STRING", "STRING"}) {
            bool refused = false;
            std::string text = convert(connection_.atom(target), refused);
            if (!refused)
                return target[0] == 'S' ? latin1ToUtf8(text) : text;
            if (timedOut_)
                return {};
        }
        return {};
    }

    void handleXEvent(XEvent& e) override
    {
        switch (e.type) {
        case SelectionRequest: answer(e.xselectionrequest); break;
        case SelectionClear:
            if (e.xselectionclear.window == window_)
                owned_ = false;
            break;
        case SelectionNotify:
            // A reply that comes after the wait was given up is ignored.
            if (waiting_ && e.xselection.requestor == window_) {
                notified_ = true;
                notifiedProperty_ = e.xselection.property;
            }
            break;
        case PropertyNotify: onProperty(e.xproperty); break;
        default: break;
        }
    }

    void connectionLost() override { lost_ = true; }

private:
    Time serverTime()
    {
        // A zero-length append makes the server send a PropertyNotify carrying its current time.
        Display* d = connection_.display();
        const Atom stamp = connection_.atom("PELORIN_TIMESTAMP");
        XChangeProperty(d, window_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent e;
        // Blocks until the event arrives and takes it off the queue, so onProperty does not see
        // it. The claim needs a server time because the server ignores one older than the
        // selection's last change of owner.
        XWindowEvent(d, window_, PropertyChangeMask, &e);
        return e.xproperty.time;
    }

    static std::string latin1ToUtf8(const std::string& in)
    {
        std::string out;
        for (unsigned char c : in) {
            if (c < 0x80) {
                out.push_back(char(c));
            } else {
                // For 0xE9, 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, which gives the bytes C3 A9.
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }

    // Characters outside Latin-1 become one question mark each: C3 A9 decodes to 0xE9 and is kept,
    // while the three bytes E2 82 AC are skipped as a unit. A stray continuation byte counts as a
    // character of its own.
    static std::string utf8ToLatin1(const std::string& in)
    {
        std::string out;
        for (std::size_t i = 0; i < in.size();) {
            const unsigned char c = static_cast<unsigned char>(in[i]);
            unsigned cp = '?';
            std::size_t n = 1;
            if (c < 0x80) {
                cp = c;
            } else if ((c & 0xE0) == 0xC0 && i + 1 < in.size()) {
                cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu);
                n = 2;
            } else {
                n = (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            }
            out.push_back(cp < 0x100 ? char(cp) : '?');
            i += n;
        }
        return out;
    }

    // A property of 0 tells the requestor that the conversion was refused. Selection, target and
    // time are echoed so that it can match the reply to its request.
    void sendNotify(const XSelectionRequestEvent& r, Atom property)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = property;
        reply.xselection.time = r.time;
        XSendEvent(connection_.display(), r.requestor, False, NoEventMask, &reply);
    }

    static std::size_t chunkLimit() { return kIncrChunk; }

    void answer(const XSelectionRequestEvent& r)
    {
        Display* d = connection_.display();
        const Atom property = r.property != 0 ? r.property : r.target; // obsolete clients leave it empty
        if (!owned_ || r.selection != connection_.atom("CLIPBOARD")) {
            sendNotify(r, 0);
            return;
        }
        const Atom utf8 = connection_.atom("UTF8_STRING");
        if (r.target == connection_.atom("TARGETS")) {
            const Atom targets[] = {connection_.atom("TARGETS"), utf8, XA_STRING, connection_.atom("TEXT")};
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 4);
            sendNotify(r, property);
            return;
        }
        Atom type = 0;
        std::string data;
        if (r.target == utf8 || r.target == connection_.atom("TEXT")) {
            type = utf8;
            data = text_;
        } else if (r.target == XA_STRING) {
            type = XA_STRING;
            data = utf8ToLatin1(text_);
        } else {
            sendNotify(r, 0);
            return;
        }
        connection_.beginErrorTrap();
        if (data.size() > chunkLimit()) {
            // Too large for one property: announce the size, then send a chunk per deletion.
            const long size = long(data.size());
            // Deletions are selected before the requestor hears of the property; its first
            // deletion starts the transfer and could otherwise be missed.
            XSelectInput(d, r.requestor, PropertyChangeMask);
            XChangeProperty(d, r.requestor, property, connection_.atom("INCR"), 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            outgoing_[r.requestor] = OutgoingIncr {r.requestor, property, type, std::move(data), 0};
            connection_.addTarget(r.requestor, this);
        } else {
            XChangeProperty(d, r.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        }
        // Sent only after the property is written, as the requestor reads it on this event.
        sendNotify(r, property);
        connection_.endErrorTrap(); // a requestor that went away is no error of ours
    }

    // Serves both directions: a deletion on a requestor's window sends it the next chunk, and a
    // new value on our own window wakes a waiting convert.
    void onProperty(const XPropertyEvent& p)
    {
        auto out = outgoing_.find(p.window);
        if (out != outgoing_.end() && p.state == PropertyDelete && p.atom == out->second.property) {
            OutgoingIncr& o = out->second;
            // For 600000 bytes the chunks are 262144, 262144, 75712 and 0; the requestor takes the
            // empty one as the end.
            const std::size_t n = std::min(chunkLimit(), o.data.size() - o.offset);
            connection_.beginErrorTrap();
            XChangeProperty(connection_.display(), o.requestor, o.property, o.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(o.data.data() + o.offset), int(n));
            connection_.endErrorTrap();
            o.offset += n;
            if (n == 0) {
                // The empty chunk that ends the transfer has gone out.
                connection_.beginErrorTrap();
                XSelectInput(connection_.display(), o.requestor, NoEventMask);
                connection_.endErrorTrap();
                connection_.removeTarget(o.requestor);
                outgoing_.erase(out);
            }
            return;
        }
        if (p.window == window_ && waiting_ && p.state == PropertyNewValue && p.atom == incomingProperty())
            incomingChunk_ = true;
    }

    Atom incomingProperty() { return connection_.atom("PELORIN_CLIPBOARD"); }

    // Waits for an event flag, keeping the loop (and its timers) running, until the owner's time is up.
    bool waitFor(bool& flag, std::chrono::steady_clock::time_point deadline)
    {
        while (!flag) {
            if (std::chrono::steady_clock::now() >= deadline || connection_.isLost()) {
                timedOut_ = true;
                return false;
            }
            // The awaited flag is a member that handleXEvent or onProperty sets from inside this
            // call.
            connection_.dispatchPending();
            if (flag)
                break;
            // Short steps let the deadline be checked again even when nothing arrives. Without a
            // loop, poll watches the connection's descriptor instead.
            if (NativeLoop* loop = X11Connection::loop()) {
                loop->runFor(5);
            } else {
                pollfd p {ConnectionNumber(connection_.display()), POLLIN, 0};
                poll(&p, 1, 5);
            }
        }
        return true;
    }

    std::string readProperty(Atom& type, bool remove)
    {
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string out;
        type = 0;
        // The length counts 4-byte units, so up to 64 MiB are read. The server deletes the
        // property only when nothing remains, and that deletion asks an owner sending in pieces
        // for the next one.
        if (XGetWindowProperty(connection_.display(), window_, incomingProperty(), 0, 1 << 24, remove ? True : False,
                               AnyPropertyType, &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr) {
            // An INCR announcement has format 32, so it yields an empty string here and is
            // recognised by its type.
            if (format == 8)
                out.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return out;
    }

    std::string convert(Atom target, bool& refused)
    {
        Display* d = connection_.display();
        const auto deadline = std::chrono::steady_clock::now() + kOwnerTimeout;
        timedOut_ = false;
        waiting_ = true;
        notified_ = false;
        // A value left from an abandoned request must not be read as this answer.
        XDeleteProperty(d, window_, incomingProperty());
        XConvertSelection(d, connection_.atom("CLIPBOARD"), target, incomingProperty(), window_, CurrentTime);
        connection_.flush();
        std::string text;
        // Property 0 is the owner's refusal; timedOut_ lets request tell it from silence.
        if (!waitFor(notified_, deadline) || notifiedProperty_ == 0) {
            refused = true;
            waiting_ = false;
            return {};
        }
        Atom type = 0;
        text = readProperty(type, true);
        if (type == connection_.atom("INCR")) {
            // The owner sends the text in pieces, each after we delete the one before.
            text.clear();
            for (;;) {
                // The INCR property itself has set this flag. It is cleared before events are
                // dispatched again, so a piece that arrives after the deletion still sets it.
                incomingChunk_ = false;
                // All pieces share one limit, 1 + 4 = 5 seconds from the request. Running out
                // drops what came so far, so no half text is pasted.
                if (!waitFor(incomingChunk_, deadline + kOwnerTimeout * 4)) {
                    text.clear();
                    break;
                }
                const std::string piece = readProperty(type, true);
                if (piece.empty())
                    break;
                text += piece;
            }
        } else if (type != connection_.atom("UTF8_STRING") && type != XA_STRING
                   && type != connection_.atom("TEXT")) {
            // Data of another type counts as a refusal, so request goes on to the next target.
            refused = true;
            text.clear();
        }
        waiting_ = false;
        return text;
    }

    X11Connection& connection_;
    int generation_;
    ::Window window_ = 0;
    std::string text_;
    bool owned_ = false;
    bool lost_ = false;
    bool waiting_ = false;
    bool notified_ = false;
    bool timedOut_ = false;
    bool incomingChunk_ = false;
    Atom notifiedProperty_ = 0;
    std::map<::Window, OutgoingIncr> outgoing_;
};

struct ClipboardState {
    std::unique_ptr<ClipboardWindow> window;
    bool failClaims = false;
};

ClipboardState& clipboardState()
{
    static ClipboardState s;
    return s;
}

// Makes the window on first use and replaces it when the connection's generation has changed.
// Without a connection the old window object is dropped too, and callers get null.
ClipboardWindow* clipboardWindow()
{
    X11Connection* c = X11Connection::get();
    auto& s = clipboardState();
    if (c == nullptr) {
        s.window.reset();
        return nullptr;
    }
    if (!s.window || s.window->generation() != c->generation())
        s.window = std::make_unique<ClipboardWindow>(*c);
    return s.window.get();
}
} // namespace

bool X11Clipboard::copyText(const std::string& utf8)
{
    ClipboardWindow* w = clipboardWindow();
    return w != nullptr && w->claim(utf8, clipboardState().failClaims);
}

std::string X11Clipboard::getText()
{
    ClipboardWindow* w = clipboardWindow();
    if (w == nullptr)
        return {};
    if (w->ownsClipboard())
        return w->text();
    return w->request();
}

void X11Clipboard::failClaimsForTests(bool fail) { clipboardState().failClaims = fail; }

} // namespace pelorin::x11
