#!/usr/bin/env python3
"""Three local stand-ins for the generation services, each on its own 127.0.0.1 port.

ElevenLabs answers the voice list and speech with timestamps, OpenAI the image request, Gemini's interactions
endpoint a picture or a movie inline. Every request (method, path, headers, body) is kept in `seen`, so a test
can check what reached which service.
"""
import base64
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

VOICES = [
    {"voice_id": "tr-ayse", "name": "Ayşe", "labels": {"language": "tr"}, "description": "calm"},
    {"voice_id": "en-john", "name": "John", "labels": {"language": "en"}, "description": "deep"},
]


def alignment(text, seconds):
    """One start and end per code point, spread evenly over the audio, as the service reports them."""
    step = seconds / max(len(text), 1)
    return {"characters": list(text),
            "character_start_times_seconds": [round(i * step, 3) for i in range(len(text))],
            "character_end_times_seconds": [round((i + 1) * step, 3) for i in range(len(text))]}


class Stubs:
    def __init__(self, mp3, png, mp4, mp3_seconds):
        self.media = {"mp3": mp3, "png": png, "mp4": mp4}
        self.mp3_seconds = mp3_seconds
        self.seen = []
        self.lock = threading.Lock()
        self.servers = {name: self._serve(name) for name in ("elevenlabs", "openai", "gemini")}

    def url(self, name):
        return f"http://127.0.0.1:{self.servers[name].server_address[1]}"

    def close(self):
        for server in self.servers.values():
            server.shutdown()
            server.server_close()

    def _answer(self, service, method, path, body):
        b64 = lambda kind: base64.b64encode(self.media[kind]).decode()
        if service == "elevenlabs" and method == "GET" and path.startswith("/v2/voices"):
            return 200, {"voices": VOICES, "has_more": False}
        if service == "elevenlabs" and method == "POST" and path.startswith("/v1/text-to-speech/"):
            text = json.loads(body)["text"]
            return 200, {"audio_base64": b64("mp3"), "alignment": alignment(text, self.mp3_seconds)}
        if service == "openai" and path == "/v1/images/generations":
            return 200, {"created": 1, "data": [{"b64_json": b64("png")}]}
        if service == "gemini" and path == "/v1beta/interactions":
            kind = json.loads(body)["response_format"]["type"]
            if kind == "video":
                return 200, {"outputs": [{"type": "video", "mime_type": "video/mp4", "data": b64("mp4")}]}
            return 200, {"outputs": [{"type": "image", "mime_type": "image/png", "data": b64("png")}]}
        return 404, {"detail": {"message": f"no such path {path}"}}

    def _serve(self, service):
        stubs = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _reply(self, method):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
                with stubs.lock:
                    stubs.seen.append({"service": service, "method": method, "path": self.path,
                                       "headers": dict(self.headers.items()), "body": body})
                status, reply = stubs._answer(service, method, self.path, body)
                data = json.dumps(reply).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                self._reply("GET")

            def do_POST(self):
                self._reply("POST")

        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server
