#!/usr/bin/env python3
"""`lirvo --mcp` with its generation tools against local stand-ins of the three services, driven by the SDK's
client: speech with captions, a picture, a movie from that picture, the per-session video limit; the saved
files are checked with ffprobe, pngcheck and jq.

Usage: generation_end_to_end.py LIRVO NODE_DIR
"""

import base64
import glob
import hashlib
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generation_stubs  # noqa: E402
import npm_clients  # noqa: E402

TEXT = "Merhaba dünya. Bugün güzel bir gün."
VIDEO_LIMIT = "Video limit reached (1 this session). Raise it in AI Settings > Generation."


def make_media(folder):
    """An MP3 at 44.1 kHz, a PNG and an H.264 movie, made by ffmpeg."""
    mp3, png, mp4 = (os.path.join(folder, name) for name in ("speech.mp3", "still.png", "movie.mp4"))
    quiet = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
    subprocess.run(quiet + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3",
                            "-c:a", "libmp3lame", "-b:a", "128k", mp3], check=True)
    subprocess.run(quiet + ["-f", "lavfi", "-i", "testsrc=size=320x180:rate=1", "-frames:v", "1", png], check=True)
    subprocess.run(quiet + ["-loop", "1", "-i", png, "-t", "2", "-r", "25", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", mp4], check=True)
    return [open(path, "rb").read() for path in (mp3, png, mp4)]


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         capture_output=True, text=True)
    return json.loads(out.stdout or "{}")


class Checks:
    def __init__(self):
        self.failures = 0

    def __call__(self, what, condition, detail=None):
        if not condition:
            self.failures += 1
            print(f"FAIL {what}: {json.dumps(detail, ensure_ascii=False)[:2000]}", file=sys.stderr)


def main():
    lirvo, node_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if message := npm_clients.missing(node_dir):
        print(message, file=sys.stderr)
        return 1
    check = Checks()
    with tempfile.TemporaryDirectory() as home:
        mp3, png, mp4 = make_media(home)
        stubs = generation_stubs.Stubs(mp3, png, mp4, 3.0)
        try:
            ai_file = os.path.join(home, "ai.json")
            generated = os.path.join(home, "Generated")
            with open(ai_file, "w") as f:
                json.dump({"provider": "claude", "providers": {
                    "codex": {"mode": "api", "apiKey": "sk-openai-test", "baseUrl": stubs.url("openai")},
                    "gemini": {"mode": "api", "apiKey": "gemini-test", "baseUrl": stubs.url("gemini") + "/"}},
                    "generation": {"elevenKey": "eleven-test", "elevenBaseUrl": stubs.url("elevenlabs"),
                                   "voiceId": "tr-ayse", "imageProvider": "openai", "maxVideos": 1}}, f)
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith("LIRVO_") and not k.endswith("_API_KEY")
                   and k not in ("HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "DISPLAY")}
            env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), LIRVO_AI_FILE=ai_file,
                       LIRVO_GENERATED_DIR=generated, LIRVO_MCP_PORT_FILE=os.path.join(home, "mcp-port"),
                       LIRVO_AUTOSAVE_DIR=os.path.join(home, "Autosave"), LIRVO_MCP_PORT="0",
                       ASAN_OPTIONS="detect_leaks=0")
            run = subprocess.run(["node", "generation_client.mjs", lirvo], cwd=node_dir, env=env, timeout=240,
                                 capture_output=True, text=True)
            sys.stderr.write(run.stderr[-4000:])
            if run.returncode != 0:
                print(f"the client failed ({run.returncode})", file=sys.stderr)
                return 1
            seen = json.loads(run.stdout.strip().splitlines()[-1])
            if os.environ.get("SHOW"):
                print(json.dumps(seen, ensure_ascii=False)[:6000])
        finally:
            stubs.close()

        voices = seen["voices"]["value"]
        check("list_voices", not seen["voices"]["isError"] and voices["default_voice_id"] == "tr-ayse"
              and [v["id"] for v in voices["voices"]] == ["tr-ayse"], seen["voices"])  # the speech language is "tr"
        for name in ("speech", "image", "video"):
            check(f"{name} succeeds", not seen[name]["isError"], seen[name])
        check("the second movie is over the limit",
              seen["secondVideo"]["isError"] and seen["secondVideo"]["value"] == VIDEO_LIMIT, seen["secondVideo"])

        files = {ext: sorted(glob.glob(os.path.join(generated, f"*.{ext}"))) for ext in ("mp3", "png", "mp4", "json")}
        check("one file of each kind and a record for each",
              [len(files[e]) for e in ("mp3", "png", "mp4", "json")] == [1, 1, 1, 3], files)
        if files["mp3"]:
            audio = probe(files["mp3"][0])["streams"][0]
            check("the speech is a 44.1 kHz MP3", audio.get("codec_name") == "mp3" and audio.get("sample_rate") == "44100", audio)
        if files["png"]:
            check("pngcheck accepts the picture", subprocess.run(["pngcheck", "-q", files["png"][0]]).returncode == 0)
            check("the picture is saved byte for byte",
                  hashlib.sha256(open(files["png"][0], "rb").read()).hexdigest() == hashlib.sha256(png).hexdigest())
        if files["mp4"]:
            video = probe(files["mp4"][0])["streams"][0]
            check("the movie is H.264", video.get("codec_name") == "h264", video)
        for record in files["json"]:
            check(f"jq reads {os.path.basename(record)}",
                  subprocess.run(["jq", "-e", ".created", record], capture_output=True).returncode == 0)

        captions = seen["timeline"]["value"].get("captions", [])
        check("two captions from the speech", [c.get("text") for c in captions] == ["Merhaba dünya.", "Bugün güzel bir gün."],
              captions)
        check("get_project counts the three new media", seen["project"]["value"].get("media_count") == 3, seen["project"])
        listed = json.dumps(seen["media"]["value"], ensure_ascii=False)
        for path in files["mp3"] + files["png"] + files["mp4"]:
            check(f"list_media lists {os.path.basename(path)}", os.path.basename(path) in listed, seen["media"])

        by_service = {}
        for request in stubs.seen:
            by_service.setdefault(request["service"], []).append(request)
        headers = lambda r: {k.lower(): v for k, v in r["headers"].items()}
        check("ElevenLabs saw the voice list and one speech request",
              [r["method"] + " " + r["path"].split("?")[0] for r in by_service.get("elevenlabs", [])]
              == ["GET /v2/voices", "POST /v1/text-to-speech/tr-ayse/with-timestamps"], by_service.get("elevenlabs"))
        check("every ElevenLabs request carried its key",
              all(headers(r).get("xi-api-key") == "eleven-test" for r in by_service.get("elevenlabs", [])))
        check("OpenAI was asked once with its bearer key",
              [headers(r).get("authorization") for r in by_service.get("openai", [])] == ["Bearer sk-openai-test"])
        gemini = by_service.get("gemini", [])
        check("Gemini was asked for one movie", len(gemini) == 1, gemini)
        if gemini:
            body = json.loads(gemini[0]["body"])
            parts = body["input"] if isinstance(body["input"], list) else []
            sent = [p for p in parts if p.get("type") == "image"]
            check("the movie starts from the saved still",
                  len(sent) == 1 and base64.b64decode(sent[0]["data"], validate=True) == png, body.get("input"))
            check("Gemini got its key header", headers(gemini[0]).get("x-goog-api-key") == "gemini-test")
    print("generation end to end: ok" if check.failures == 0 else f"{check.failures} failures")
    return 0 if check.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
