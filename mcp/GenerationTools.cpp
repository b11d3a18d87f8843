// Content generation: voices, speech, pictures and video clips from the outside services, saved into the
// generated-media folder and imported. The calls may run off the message thread (they reach outside), so
// every touch of the editor goes through a message-thread step.

#include "ai/generation/GeneratedFiles.h"
#include "ai/generation/GenerationServices.h"
#include "editor/Editor.h"
#include "mcp/MessageThreadStep.h"
#include "mcp/ProjectViews.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "pelorin/imageformats/ImageFileFormat.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// A gen::Result holds either the value or a string with the reason of failure, so T itself cannot
// be std::string. The result is taken by value and the payload moved out, which spares a copy of
// large audio or video bytes. A failure leaves as a ToolError with the service's own text, before
// the caller has saved or imported anything.
template <typename T>
T valueOrThrow(gen::Result<T> result)
{
    if (auto* error = std::get_if<std::string>(&result))
        throw ToolError(*error);
    return std::move(std::get<T>(result));
}

// Saved and imported in one step, awaited to its end: the service has been paid for what it made.
MediaItem importGenerated(Editor& editor, const std::string& slug, const std::string& extension,
                          const std::vector<std::uint8_t>& bytes, const Var& record)
{
    // Both are filled inside the step and read after it. An id of 0 marks failure throughout, so
    // the step reports problems through error, and the throw happens out here in the tool's own
    // call instead of inside the step.
    MediaItem item;
    std::string error;
    runOnMessageThread(
        [&] {
            // The record describes how the media was made and is handed over together with the
            // bytes.
            auto saved = gen::saveMedia(editor.generatedMediaFolder(), slug, extension, bytes, record);
            if (auto* failure = std::get_if<std::string>(&saved)) {
                error = *failure;
                return;
            }
            const pelorin::File& file = std::get<pelorin::File>(saved);
            // An id of 0 means the import failed, with the reason in error. The item is copied out
            // while still on the message thread, so callers can use it later without going back to
            // the pool.
            const int id = editor.mediaPool.importFile(file, error);
            if (id != 0)
                if (std::optional<MediaItem> found = editor.mediaPool.find(id))
                    item = *found;
            // Covers an import that gave no reason, and an id which the pool then could not find.
            if (item.id == 0 && error.empty())
                error = "Could not import " + file.getPath();
        },
        StepWait::toTheEnd);
    if (item.id == 0)
        throw ToolError(error);
    return item;
}

// A copy of the sequence's values that can be used outside the message thread, where the sequence
// itself must not be touched.
struct SequenceShape {
    double fps = 0.0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The caller chooses the wait by what is at stake: withdrawIfNotStarted before a service has been
// asked, toTheEnd once there is paid work to finish.
SequenceShape sequenceShape(Editor& editor, StepWait wait)
{
    SequenceShape shape;
    runOnMessageThread(
        [&] {
            shape.fps = editor.sequence.fps;
            shape.width = editor.sequence.width;
            shape.height = editor.sequence.height;
        },
        wait);
    return shape;
}

// A given aspect is passed on as it is. Otherwise only the orientation of the sequence counts, not
// its exact ratio: 1080x1920 gives "9:16", 1080x1080 gives "1:1", and every wider shape gives
// "16:9", a 1440x1080 sequence too.
std::string aspectArg(Editor& editor, const Var& args)
{
    if (isGiven(args, "aspect"))
        return stringArg(args, "aspect", "");
    const SequenceShape shape = sequenceShape(editor, StepWait::withdrawIfNotStarted);
    return shape.width < shape.height ? "9:16" : shape.width == shape.height ? "1:1" : "16:9";
}

// Works from the settings file and the service alone; the editor is not used, so no message-thread
// step is needed.
ToolResult listVoices(Editor&, const Var& args)
{
    const gen::Settings settings = gen::loadSettings(aiSettingsFile());
    // An explicitly empty language counts as given and turns off the filter, whereas leaving it
    // out uses the configured one.
    const std::string language = isGiven(args, "language") ? stringArg(args, "language", "") : settings.language;
    const std::string search = stringArg(args, "search", "");
    const auto services = gen::services();
    gen::Result<std::vector<gen::Voice>> voices = services->listVoices(settings, search, language);
    // A search that succeeds but finds nothing is repeated without the language, so the answer may
    // hold voices of other languages; each item names its own. A failed search is not repeated:
    // its error stays in voices and is thrown by valueOrThrow below, as is an error from the
    // second search.
    if (const auto* found = std::get_if<std::vector<gen::Voice>>(&voices); found && found->empty() && !language.empty())
        voices = services->listVoices(settings, search, "");
    Var list = Var::array();
    for (const gen::Voice& voice : valueOrThrow(std::move(voices)))
        list.append(Var::makeObject({{"id", Var(voice.voiceId)},
                                     {"name", Var(voice.name)},
                                     {"language", Var(voice.language)},
                                     {"description", Var(voice.description)}}));
    // The default voice is included so that the client can tell which one generate_speech uses
    // when it names none.
    return ToolResult::json(Var::makeObject({{"voices", list}, {"default_voice_id", Var(settings.voiceId)}}));
}

std::int64_t roundedFrames(double seconds, double fps) { return static_cast<std::int64_t>(std::llround(seconds * fps)); }

// A generation call ends early when the endpoint that carries it closes (its step's flag) or, for the
// assistant's own calls, when its turn is stopped.
const std::atomic<bool>* generationCancelFlag()
{
    // The endpoint's flag goes first; the assistant's is asked for only when the current call has
    // none.
    if (const std::atomic<bool>* closing = currentCancelFlag())
        return closing;
    return gen::currentCancelFlag();
}

// Runs in a fixed order: judge the arguments, ask the service, save and import the audio, add the
// captions if wanted, then answer. The settings are loaded once, so the record names the same
// model and language that the service was given.
ToolResult generateSpeech(Editor& editor, const Var& args)
{
    const gen::Settings settings = gen::loadSettings(aiSettingsFile());
    const std::string text = stringArg(args, "text", "");
    const std::string voice = stringArg(args, "voice_id", "");
    // Every argument is judged before the service is asked: a call it refuses costs nothing, and its
    // answer names the argument rather than the service's first complaint (a missing key).
    std::optional<std::int64_t> captionsAt;
    // The position is turned into a frame now, at the sequence's current rate, and kept until the
    // audio exists. An empty optional means no captions were asked for, which differs from frame
    // 0.
    if (isGiven(args, "captions_at")) {
        const SequenceShape shape = sequenceShape(editor, StepWait::withdrawIfNotStarted);
        // A caption before the sequence start could never be shown or edited.
        captionsAt = startFrameArg(args, "captions_at", shape.fps, 0);
    }
    // Without a name the file is called after the spoken text.
    const std::string slug = gen::fileSlug(stringArg(args, "name", text), "speech");
    // From here on the call has a cost, so the steps that follow wait to the end instead of being
    // withdrawn.
    gen::Speech speech = valueOrThrow(gen::services()->generateSpeech(settings, text, voice, generationCancelFlag()));

    // When no voice was given, the service receives an empty id and the record names the
    // configured voice in its place.
    const Var record = Var::makeObject({{"kind", Var("speech")},
                                        {"text", Var(text)},
                                        {"provider", Var("elevenlabs")},
                                        {"model", Var(settings.speechModel)},
                                        {"voice_id", Var(isGiven(args, "voice_id") ? voice : settings.voiceId)},
                                        {"language", Var(settings.language)}});
    const MediaItem item = importGenerated(editor, slug, "mp3", speech.audio, record);

    // These times stay in seconds from the start of the audio, whether or not captions are added,
    // so a client can place them against a clip itself.
    Var segments = Var::array();
    for (const gen::CaptionSegment& segment : speech.segments)
        segments.append(Var::makeObject(
            {{"start", Var(segment.start)}, {"end", Var(segment.end)}, {"text", Var(segment.text)}}));

    // Read again because generation takes time and the user may have changed the sequence
    // meanwhile; the frame count in the answer follows the current rate.
    const SequenceShape shape = sequenceShape(editor, StepWait::toTheEnd);
    std::optional<std::int64_t> captionsAdded;
    if (captionsAt) {
        const std::int64_t at = *captionsAt;
        std::int64_t count = 0;
        runOnMessageThread(
            [&] {
                // All segments go in through one perform call, so they form a single edit. The
                // frame rate is taken from the sequence being edited.
                editor.perform("Add Captions", [&](Sequence& s) {
                    const double fps = s.fps;
                    for (const gen::CaptionSegment& segment : speech.segments) {
                        const std::int64_t start = at + roundedFrames(segment.start, fps);
                        // Each caption lasts at least one frame. With captions at 100 and 30 fps,
                        // a segment from 1.00 to 1.01 seconds rounds to 130 for both ends, and the
                        // end is moved to 131.
                        const std::int64_t end = std::max(at + roundedFrames(segment.end, fps), start + 1);
                        // Captions are half-open ranges, so one that ends at 130 may stay beside a
                        // new one that starts at 130. One from 120 to 140 overlaps it and is
                        // removed whole, not trimmed.
                        std::erase_if(s.captions, [&](const Caption& c) { return c.start < end && start < c.end; });
                        s.captions.push_back({start, end, segment.text});
                        ++count;
                    }
                    // New captions were appended behind the existing ones, so the list is put back
                    // in order of start.
                    std::stable_sort(s.captions.begin(), s.captions.end(),
                                     [](const Caption& a, const Caption& b) { return a.start < b.start; });
                });
            },
            StepWait::toTheEnd);
        captionsAdded = count;
    }
    // The service's own duration is preferred; the imported file's is used when the service
    // reports none.
    const double seconds = speech.durationSeconds > 0 ? speech.durationSeconds : item.duration;
    Var result = Var::makeObject({{"media", mediaView(item)},
                                  {"duration_seconds", Var(seconds)},
                                  {"duration_frames", Var(roundedFrames(seconds, shape.fps))},
                                  {"segments", segments},
                                  {"characters", Var(speech.characters)}});
    // Present only when captions_at was given. It is 0 if the speech came back without segments.
    if (captionsAdded)
        result.set("captions_added", Var(*captionsAdded));
    return ToolResult::json(result);
}

// Follows the same path as generateSpeech without the captions: arguments, service, import. The
// aspect, given or derived from the sequence, is settled beforehand so that the request and the
// record agree.
ToolResult generateImage(Editor& editor, const Var& args)
{
    const gen::Settings settings = gen::loadSettings(aiSettingsFile());
    const std::string prompt = stringArg(args, "prompt", "");
    const std::string aspect = aspectArg(editor, args);
    const bool transparent = boolArg(args, "transparent", false);
    const std::string slug = gen::fileSlug(stringArg(args, "name", prompt), "image");
    // Read from the same file as settings but into another structure; the service takes both.
    const AiSettings ai = loadAiSettings(aiSettingsFile());
    const gen::Media output =
        valueOrThrow(gen::services()->generateImage(settings, ai, prompt, aspect, transparent, generationCancelFlag()));
    // Two providers are told apart here, and anything other than Gemini is recorded as "openai"
    // with that model. A further provider would need its own case, or its pictures would carry the
    // wrong record.
    const bool gemini = settings.imageProvider == gen::ImageProvider::Gemini;
    const Var record = Var::makeObject({{"kind", Var("image")},
                                        {"prompt", Var(prompt)},
                                        {"aspect", Var(aspect)},
                                        {"provider", Var(gemini ? "gemini" : "openai")},
                                        {"model", Var(gemini ? settings.geminiImageModel : settings.openaiImageModel)}});
    // Only "image/jpeg" is saved as jpg; any other type gets the png extension.
    const MediaItem item =
        importGenerated(editor, slug, output.mimeType == "image/jpeg" ? "jpg" : "png", output.bytes, record);
    return ToolResult::json(Var::makeObject({{"media", mediaView(item)}}));
}

// The size is compared first, because std::equal reads as many bytes as the signature has and
// would run past a shorter buffer.
bool startsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> signature)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// The start picture as the service takes it: JPEG and PNG as they are, told apart by their bytes (a name
// may lie), and any other picture the pool can read written as PNG.
void normaliseStartImage(std::vector<std::uint8_t>& bytes, std::string& mimeType)
{
    // JPEG data begins with these three bytes. The picture is passed on without being decoded, so
    // its quality is untouched.
    if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) {
        mimeType = "image/jpeg";
        return;
    }
    // Set before the test because both remaining ways out deliver PNG: the bytes as they are, or
    // the converted ones.
    mimeType = "image/png";
    if (startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return;
    const pelorin::Image picture = pelorin::ImageFileFormat::loadFromMemory(std::span(bytes), nullptr);
    const pelorin::ImageFileFormat* png = pelorin::ImageFileFormat::findForExtension("png");
    // An unreadable picture, a missing encoder and a failed encoding all end as an empty vector,
    // so one test below answers for the three.
    std::vector<std::uint8_t> converted = picture.isValid() && png != nullptr ? png->encodeImage(picture)
                                                                                : std::vector<std::uint8_t>{};
    if (converted.empty())
        throw ToolError("Could not read the image file");
    // Replaced only after the conversion has succeeded.
    bytes = std::move(converted);
}

// The start picture is found, read and converted before the service is asked, so a bad
// image_media_id or an unreadable file ends the call without cost.
ToolResult generateVideo(Editor& editor, const Var& args)
{
    const gen::Settings settings = gen::loadSettings(aiSettingsFile());
    const std::string prompt = stringArg(args, "prompt", "");
    const std::string aspect = aspectArg(editor, args);
    // Limited, not refused: the record says the length asked of the service.
    const auto seconds = static_cast<std::int32_t>(std::clamp(numberArg(args, "seconds", 8.0), 3.0, 15.0));

    // An empty vector tells the service that there is no start picture; the type is passed along
    // regardless.
    std::vector<std::uint8_t> image;
    std::string mimeType = "image/png";
    if (isGiven(args, "image_media_id")) {
        const std::int32_t id = intArg(args, "image_media_id", 0);
        std::string path;
        // Only the path is copied out on the message thread. The file is read and converted after
        // the step, which keeps slow disk work out of it.
        runOnMessageThread(
            [&] {
                if (const std::optional<MediaItem> item = editor.mediaPool.find(id); item && item->kind == MediaItem::image)
                    path = item->path;
            },
            StepWait::withdrawIfNotStarted);
        // An empty path stands for an unknown id as well as for an item that is not a still image.
        if (path.empty())
            throw ToolError("image_media_id must be a still image in the project");
        std::optional<std::vector<std::uint8_t>> bytes = pelorin::File(path).readBytes();
        if (!bytes || bytes->empty())
            throw ToolError("Could not read the image file");
        image = std::move(*bytes);
        normaliseStartImage(image, mimeType);
    }
    const std::string slug = gen::fileSlug(stringArg(args, "name", prompt), "video");
    const AiSettings ai = loadAiSettings(aiSettingsFile());
    const gen::Media output =
        valueOrThrow(gen::services()->generateVideo(settings, ai, prompt, aspect, seconds, image, mimeType, generationCancelFlag()));
    // The length recorded is the limited one: a request for 20 seconds is sent and recorded as 15,
    // and one for 2 as 3.
    const Var record = Var::makeObject({{"kind", Var("video")},
                                        {"prompt", Var(prompt)},
                                        {"aspect", Var(aspect)},
                                        {"seconds", Var(seconds)},
                                        {"provider", Var("gemini")},
                                        {"model", Var(settings.videoModel)}});
    // The extension is fixed; unlike in generateImage, the type reported by the service is not
    // looked at.
    const MediaItem item = importGenerated(editor, slug, "mp4", output.bytes, record);
    return ToolResult::json(Var::makeObject({{"media", mediaView(item)}}));
}

} // namespace

// Registration reads no settings: each handler loads them from the file when it is called, so a
// changed provider, model or voice takes effect with the next call.
void registerGenerationTools(ToolRegistrar& r)
{
    r.addOpenWorldTool(
        "list_voices", "List voices",
        "List the text-to-speech voices available for generate_speech (ElevenLabs). language: ISO 639-1 code to "
        "filter by (default: the configured language, usually \"tr\"); search: part of a name or description. "
        "Returns id, name, language and description of each voice.",
        R"({"type":"object","properties":{"language":{"type":"string"},"search":{"type":"string"}},"additionalProperties":false})",
        true, r.bind(listVoices));
    // The schema is joined from pieces around r.plainFrame, which supplies the whole value of
    // captions_at. The piece after it therefore begins with the brace that closes "properties".
    r.addOpenWorldTool(
        "generate_speech", "Generate speech (voice-over)",
        "Turn text into a spoken voice-over (ElevenLabs; Turkish by default) and import it as an audio file. "
        "Returns the media id, its duration and caption segments (start / end in seconds from the start of the "
        "audio, text) cut at sentence ends: place the audio with add_clip, then add captions with add_caption at "
        "clip start + segment time, or pass captions_at to add them directly. voice_id: from list_voices "
        "(default: the voice chosen in AI Settings). Keep one call per scene or paragraph so the audio can be "
        "timed against pictures. Costs characters on the user's ElevenLabs account.",
        R"({"type":"object","properties":{"text":{"type":"string","minLength":1},"voice_id":{"type":"string"},"name":{"type":"string","description":"file name without extension"},"captions_at":)" +
            r.plainFrame + R"(},"required":["text"],"additionalProperties":false})",
        false, r.bind(generateSpeech));
    r.addOpenWorldTool(
        "generate_image", "Generate image",
        "Create a picture from a text prompt (the image model chosen in AI Settings) and import it as a still. "
        "Returns the media id: place it with add_clip (a still can have any duration). aspect: 16:9, 9:16, 1:1, "
        "4:3 or 3:4 (default: the sequence's). transparent: true for a picture with a transparent background "
        "(logos, overlays). Describe subject, setting, light, style and framing in the prompt; keep a consistent "
        "style sentence across the pictures of one video. Costs money on the user's account: generate what the "
        "video needs, not variations.",
        R"({"type":"object","properties":{"prompt":{"type":"string","minLength":1},"aspect":{"type":"string","enum":["16:9","9:16","1:1","4:3","3:4"]},"transparent":{"type":"boolean","default":false},"name":{"type":"string","description":"file name without extension"}},"required":["prompt"],"additionalProperties":false})",
        false, r.bind(generateImage));
    // The range of seconds stands both in this schema and in the clamp of generateVideo, 3 to 15
    // with 8 as the default, so the two have to be changed together. The trailing list names that
    // same argument.
    r.addOpenWorldTool(
        "generate_video", "Generate video clip",
        "Create a short video clip (3 to 15 seconds, no dialogue needed) from a text prompt with Google's video "
        "model, optionally starting from a picture (image_media_id: a still in the project, e.g. one made with "
        "generate_image, which keeps the look consistent). aspect: 16:9 or 9:16. Slow (can take minutes) and the "
        "most expensive generation: use it for the shots that need real motion, and use stills with Motion "
        "keyframes (slow zoom / pan) for the rest. Returns the media id.",
        R"({"type":"object","properties":{"prompt":{"type":"string","minLength":1},"image_media_id":{"type":"integer"},"aspect":{"type":"string","enum":["16:9","9:16"]},"seconds":{"type":"integer","minimum":3,"maximum":15,"default":8},"name":{"type":"string"}},"required":["prompt"],"additionalProperties":false})",
        false, r.bind(generateVideo), {"seconds"});
}

} // namespace lirvo::mcp
