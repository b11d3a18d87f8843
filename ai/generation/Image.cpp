/*
 * Requests one picture from OpenAI or Gemini and turns the JSON reply into decoded bytes with a
 * media type. generateImage checks the prompt and the key, takes one unit of the shared
 * SessionUsage::images count under its mutex, and sends the request with the mutex released. A
 * failed request and a reply without picture bytes both hand the unit back before the error is
 * returned. The Gemini branch finds its item through findOutput, which the movie code uses as
 * well.
 */
#include "ai/generation/Image.h"

#include "ai/generation/GenerationRequests.h"
#include "ai/settings/OutsideServices.h"
#include "base/Log.h"
#include "model/io/Translate.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"

#include <chrono>
#include <fmt/format.h>

namespace lirvo::gen {

using pelorin::Var;

namespace {

// Locks the mutex itself, so it must not be called where that lock is already held: std::mutex is
// not recursive.
void giveBackImage()
{
    std::lock_guard lock(SessionUsage::mutex);
    --SessionUsage::images;
}

// The aspect must match exactly. Whatever matches none of the four, "16:9" included, gets the wide
// 1536x864.
std::pair<int, int> openAiSize(const std::string& aspect)
{
    if (aspect == "1:1")
        return {1024, 1024};
    if (aspect == "4:3")
        return {1536, 1152};
    if (aspect == "3:4")
        return {1152, 1536};
    if (aspect == "9:16")
        return {864, 1536};
    return {1536, 864};
}

} // namespace

// The pointer leads into `reply`, so the caller must keep that tree alive while it reads the item.
// Null means that neither list holds the type.
const Var* findOutput(const Var& reply, const std::string& type)
{
    const Var& steps = reply.get("steps");
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const Var& content = steps.at(s).get("content");
        for (std::size_t c = 0; c < content.size(); ++c)
            if (textOf(content.at(c).get("type")) == type)
                return &content.at(c);
    }
    const Var& outputs = reply.get("outputs");
    for (std::size_t o = 0; o < outputs.size(); ++o)
        if (textOf(outputs.at(o).get("type")) == type)
            return &outputs.at(o);
    return nullptr;
}

void logImage(const std::string& model, const std::string& aspect, std::uint64_t bytes, double seconds)
{
    logMessage("Generation: image {} {} ({} bytes, {:.1f} s)", model, aspect, bytes, seconds);
}

Result<Media> generateImage(const Settings& settings, const AiSettings& ai, const std::string& prompt,
                            const std::string& aspect, bool transparent, const std::atomic<bool>* cancel)
{
    if (prompt.empty())
        return tr(std::string_view("The prompt is empty."));
    const bool gemini = settings.imageProvider == ImageProvider::Gemini;
    const AiProvider provider = gemini ? AiProvider::Gemini : AiProvider::Codex;
    const char* service = gemini ? "Gemini" : "OpenAI";
    const std::string key = apiKeyFor(ai, provider);
    // Refused before a unit is taken, so this return has nothing to give back.
    if (key.empty())
        return trFormat("{} API key is missing: image generation uses the assistant's {} key (AI Settings).", service, service);
    {
        // The check and the increment share one lock, so two threads cannot both take the last
        // unit: with a limit of 40 and 39 used, the first makes it 40 and the second is refused.
        std::lock_guard lock(SessionUsage::mutex);
        if (SessionUsage::images >= settings.maxImages)
            return trFormat("Image limit reached ({} this session). Raise it in AI Settings > Generation.", settings.maxImages);
        ++SessionUsage::images;
    }
    const std::string base = baseUrl(ai.of(provider).baseUrl, defaultAiBaseUrl(provider));
    const auto started = std::chrono::steady_clock::now();
    const std::string& model = gemini ? settings.geminiImageModel : settings.openaiImageModel;
    pelorin::HttpResponse response;
    if (gemini) {
        Var format = Var::makeObject({{"type", "image"}, {"mime_type", "image/png"}, {"aspect_ratio", aspect}});
        if (transparent)
            format.set("background", "transparent");
        const Var body = Var::makeObject({{"model", model}, {"input", prompt}, {"response_format", format}});
        response = send("POST", base + std::string(services::kGeminiInteractionsPath),
                        {{std::string(services::kGeminiKeyHeader), key}}, &body, services::kPictureTimeoutMs, cancel);
    } else {
        const auto [width, height] = openAiSize(aspect);
        Var body = Var::makeObject({{"model", model},
                                    {"prompt", prompt},
                                    {"n", 1},
                                    {"size", fmt::format("{}x{}", width, height)},
                                    {"output_format", "png"}});
        if (transparent)
            body.set("background", "transparent");
        response = send("POST", base + std::string(services::kOpenAiImagesPath),
                        {{std::string(services::kOpenAiKeyHeader), "Bearer " + key}}, &body, services::kPictureTimeoutMs, cancel);
    }
    if (!succeeded(response)) {
        giveBackImage();
        return errorText(service, response);
    }
    const Var reply = pelorin::parseJsonOrNull(response.body);
    // Both requests ask for PNG, so that is the type unless a Gemini item names another one.
    Media media {{}, "image/png"};
    if (gemini) {
        if (const Var* item = findOutput(reply, "image")) {
            if (auto bytes = pelorin::base64Decode(textViewOf(item->get("data"))))
                media.bytes = std::move(*bytes);
            if (std::string type = textOf(item->get("mime_type")); !type.empty())
                media.mimeType = std::move(type);
        }
    } else if (auto bytes = pelorin::base64Decode(textViewOf(reply.get("data").at(0).get("b64_json")))) {
        media.bytes = std::move(*bytes);
    }
    // A missing item and data that base64Decode rejects both leave the bytes empty, so this one
    // check covers them for either service.
    if (media.bytes.empty()) {
        giveBackImage();
        return trFormat("{} returned no image.", service);
    }
    logImage(model, aspect, media.bytes.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return media;
}

} // namespace lirvo::gen
