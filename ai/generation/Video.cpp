/*
 * Requests a movie from Gemini and returns its bytes, whether the reply carries them inline or
 * names an address to fetch them from. generateVideo takes one unit of the shared
 * SessionUsage::videos count, sends the prompt with an optional start picture, and passes the
 * reply's body to videoFromReply. That function looks for a "video" item and falls back on
 * download, where every failure becomes an empty result. Empty bytes are therefore the one sign of
 * a missing movie, and generateVideo answers them by giving the unit back.
 */
#include "ai/generation/Video.h"

#include "ai/generation/GenerationRequests.h"
#include "ai/generation/Image.h"
#include "ai/settings/OutsideServices.h"
#include "base/Log.h"
#include "model/io/Translate.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/net/Url.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

namespace lirvo::gen {

using pelorin::Var;

namespace {

void giveBackVideo()
{
    std::lock_guard lock(SessionUsage::mutex);
    --SessionUsage::videos;
}

// The scheme counts too: an http address on the host of an https base is another origin, and is
// asked without the key.
bool sameOrigin(const pelorin::Url& a, const pelorin::Url& b)
{
    return a.scheme == b.scheme && a.host == b.host && a.effectivePort() == b.effectivePort();
}

// The movie at the address the reply names. The key goes only to the service's own origin; another
// http(s) origin is asked without it, and any other scheme is never fetched.
std::vector<std::uint8_t> download(const std::string& uri, const std::string& base, const std::string& key,
                                   const std::atomic<bool>* cancel)
{
    const pelorin::Url target = pelorin::Url::parse(uri);
    if (target.scheme != "http" && target.scheme != "https")
        return {};
    Headers headers;
    if (sameOrigin(target, pelorin::Url::parse(base)))
        headers.emplace_back(services::kGeminiKeyHeader, key);
    const pelorin::HttpResponse response = send("GET", uri, std::move(headers), nullptr, services::kMovieTimeoutMs, cancel);
    // The cause of a failed download is not passed on: the caller sees empty bytes and reports
    // that no video was returned.
    if (!succeeded(response))
        return {};
    return std::vector<std::uint8_t>(response.body.begin(), response.body.end());
}

} // namespace

Media videoFromReply(std::string body, const std::string& base, const std::string& key, const std::atomic<bool>* cancel)
{
    const Var reply = pelorin::parseJsonOrNull(body);
    // Swapping with an empty temporary releases the large buffer at once, where clear() would
    // usually keep its capacity.
    std::string().swap(body);
    Media media {{}, "video/mp4"};
    if (const Var* item = findOutput(reply, "video")) {
        if (auto bytes = pelorin::base64Decode(textViewOf(item->get("data"))))
            media.bytes = std::move(*bytes);
        // The address is followed only when the inline data gave no bytes, so a reply holding both
        // costs no second request.
        if (const std::string uri = textOf(item->get("uri")); media.bytes.empty() && !uri.empty())
            media.bytes = download(uri, base, key, cancel);
        if (std::string type = textOf(item->get("mime_type")); !type.empty())
            media.mimeType = std::move(type);
    }
    return media;
}

void logVideo(const std::string& model, const std::string& aspect, std::int32_t seconds, std::uint64_t bytes, double elapsed)
{
    logMessage("Generation: video {} {} {} s ({} bytes, {:.1f} s)", model, aspect, seconds, bytes, elapsed);
}

Result<Media> generateVideo(const Settings& settings, const AiSettings& ai, const std::string& prompt,
                            const std::string& aspect, std::int32_t seconds, const std::vector<std::uint8_t>& startImage,
                            const std::string& startImageType, const std::atomic<bool>* cancel)
{
    if (prompt.empty())
        return tr(std::string_view("The prompt is empty."));
    const std::string key = apiKeyFor(ai, AiProvider::Gemini);
    if (key.empty())
        return tr(std::string_view("Gemini API key is missing: video generation uses the assistant's Gemini key (AI Settings)."));
    {
        // The limit is tested and the unit taken under one lock, so parallel calls cannot pass it
        // together. The lock ends with this block, before the long request.
        std::lock_guard lock(SessionUsage::mutex);
        if (SessionUsage::videos >= settings.maxVideos)
            return trFormat("Video limit reached ({} this session). Raise it in AI Settings > Generation.", settings.maxVideos);
        ++SessionUsage::videos;
    }
    // Without a start picture the input is the bare prompt; with one it becomes a list of two
    // parts, the text first and then the picture in base64.
    Var input = prompt;
    if (!startImage.empty()) {
        input = Var::array();
        input.append(Var::makeObject({{"type", "text"}, {"text", prompt}}));
        input.append(Var::makeObject({{"type", "image"},
                                      {"mime_type", startImageType},
                                      {"data", pelorin::base64Encode(startImage.data(), startImage.size())}}));
    }
    // Only two ratios are sent: "9:16" stays as it is, and anything else, such as "1:1", becomes
    // "16:9".
    const std::string ratio = aspect == "9:16" ? "9:16" : "16:9";
    // A request for 1 second is sent as "3s" and one for 20 as "15s".
    const std::int32_t sent = std::clamp(seconds, 3, 15);
    const Var body = Var::makeObject(
        {{"model", settings.videoModel},
         {"input", input},
         {"response_format",
          Var::makeObject({{"type", "video"}, {"aspect_ratio", ratio}, {"resolution", "1080p"}, {"duration", fmt::format("{}s", sent)}})}});
    const std::string base = baseUrl(ai.of(AiProvider::Gemini).baseUrl, defaultAiBaseUrl(AiProvider::Gemini));
    const auto started = std::chrono::steady_clock::now();
    // Not const, so that the body can be moved into videoFromReply below instead of being copied.
    pelorin::HttpResponse response = send("POST", base + std::string(services::kGeminiInteractionsPath),
                                                {{std::string(services::kGeminiKeyHeader), key}}, &body,
                                                services::kMovieTimeoutMs, cancel);
    if (!succeeded(response)) {
        giveBackVideo();
        return errorText("Gemini", response);
    }
    Media media = videoFromReply(std::move(response.body), base, key, cancel);
    if (media.bytes.empty()) {
        giveBackVideo();
        return tr(std::string_view("Gemini returned no video."));
    }
    logVideo(settings.videoModel, ratio, seconds, media.bytes.size(),
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return media;
}

} // namespace lirvo::gen
