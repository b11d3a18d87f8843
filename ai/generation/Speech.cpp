#include "ai/generation/Speech.h"

#include "ai/generation/GenerationRequests.h"
#include "ai/settings/OutsideServices.h"
#include "base/Log.h"
#include "model/io/Translate.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/net/Url.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lirvo::gen {

using pelorin::Var;

namespace {

constexpr int kMostVoicePages = 5;

std::string missingKey() { return tr(std::string_view("ElevenLabs API key is missing (AI Settings > Generation).")); }

std::string elevenBase(const Settings& settings)
{
    return baseUrl(settings.elevenBaseUrl, std::string(services::kElevenLabsBaseUrl));
}

// textOf(value) == text, without making the text of a text value.
bool textEquals(const Var& value, std::string_view text)
{
    if (const std::string* own = value.getString())
        return *own == text;
    return textOf(value) == text;
}

bool speaks(const Var& voice, const std::string& language)
{
    if (language.empty() || textEquals(voice.get("labels").get("language"), language))
        return true;
    const Var& verified = voice.get("verified_languages");
    for (std::size_t i = 0; i < verified.size(); ++i)
        if (textEquals(verified.at(i).get("language"), language))
            return true;
    return false;
}

Var* memberOf(Var* object, std::string_view key)
{
    Var::Object* members = object ? object->getObject() : nullptr;
    return members ? members->find(key) : nullptr;
}

// textOf of a member, moved out of a reply that is dropped afterwards rather than copied.
std::string takeText(Var* member)
{
    if (!member)
        return {};
    if (std::string* text = member->getString())
        return std::move(*text);
    return textOf(*member);
}

void giveBackCharacters(std::int32_t count)
{
    std::lock_guard lock(SessionUsage::mutex);
    SessionUsage::speechCharacters -= count;
}

// The service's times as captions may use them: a time that is not finite takes the one before it (0 at
// first), and no time is earlier than the one before it.
std::vector<double> steadyTimes(const Var& times, std::size_t count, double& last)
{
    std::vector<double> steady;
    steady.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = times.at(i).toDouble();
        if (std::isfinite(t) && t > last)
            last = t;
        steady.push_back(last);
    }
    return steady;
}

bool isBlank(const std::string& c) { return c == " "; }
bool isLineFeed(const std::string& c) { return c == "\n"; }
bool endsSentence(const std::string& c) { return c == "." || c == "!" || c == "?" || c == "\xE2\x80\xA6"; }

} // namespace

std::int32_t characterCount(std::string_view text)
{
    std::int32_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

Result<std::vector<Voice>> listVoices(const Settings& settings, const std::string& search, const std::string& language)
{
    const std::string key = elevenApiKey(settings);
    if (key.empty())
        return missingKey();
    const auto askForPage = [&](const std::string& token) {
        std::string url = elevenBase(settings) + std::string(services::kElevenLabsVoicesPath);
        if (!search.empty())
            url += "&search=" + pelorin::urlEncode(search, false);
        if (!token.empty())
            url += "&next_page_token=" + pelorin::urlEncode(token, false);
        return begin("GET", url, {{std::string(services::kElevenLabsKeyHeader), key}}, nullptr, services::kVoicePageTimeoutMs,
                     nullptr);
    };
    std::vector<Voice> voices;
    pelorin::HttpExchange pending = askForPage({});
    for (int page = 0; page < kMostVoicePages; ++page) {
        const pelorin::HttpResponse response = receive(pending);
        if (!succeeded(response))
            return errorText("ElevenLabs", response);
        Var reply = pelorin::parseJsonOrNull(response.body);
        const bool more = reply.get("has_more").toBool();
        const std::string token = more ? textOf(reply.get("next_page_token")) : std::string();
        const bool another = !token.empty() && page + 1 < kMostVoicePages;
        // The next page is asked for before this one's voices are taken: the service answers meanwhile.
        if (another)
            pending = askForPage(token);
        Var* list = memberOf(&reply, "voices");
        if (Var::Array* entries = list ? list->getArray() : nullptr) {
            // Room for every page at the first, so that later pages never move the voices taken.
            if (page == 0)
                voices.reserve(entries->size() * (another ? kMostVoicePages : 1));
            for (Var& v : *entries) {
                // Judged before any text is taken out: the filter reads the labels' language too.
                if (textEquals(v.get("voice_id"), "") || !speaks(v, language))
                    continue;
                voices.push_back(Voice {takeText(memberOf(&v, "voice_id")), takeText(memberOf(&v, "name")),
                                        takeText(memberOf(memberOf(&v, "labels"), "language")),
                                        takeText(memberOf(&v, "description")), takeText(memberOf(&v, "preview_url"))});
            }
        }
        if (!another)
            break;
    }
    return voices;
}

Result<Speech> generateSpeech(const Settings& settings, const std::string& text, const std::string& voiceId,
                              const std::atomic<bool>* cancel)
{
    const std::string key = elevenApiKey(settings);
    if (key.empty())
        return missingKey();
    const std::string voice = voiceId.empty() ? settings.voiceId : voiceId;
    if (voice.empty())
        return tr(std::string_view("No voice is selected: pass a voice id (list_voices) or set one in AI Settings > Generation."));
    // The model picks the voice id. The URL layer decodes and normalises paths, so an encoded "/" or ".."
    // would still reach another endpoint with the key: an id must stay what urlEncode leaves alone.
    if (pelorin::urlEncode(voice, false) != voice || voice == "." || voice == "..")
        return trFormat("The voice id \"{}\" is not valid: pass an id from list_voices.", voice);
    const std::int32_t count = characterCount(text);
    if (count == 0)
        return tr(std::string_view("The text is empty."));
    {
        std::lock_guard lock(SessionUsage::mutex);
        if (static_cast<std::int64_t>(SessionUsage::speechCharacters) + count > settings.maxSpeechCharacters)
            return trFormat("Speech limit reached ({} of {} characters used this session). Raise it in AI Settings > Generation.",
                            SessionUsage::speechCharacters, settings.maxSpeechCharacters);
        SessionUsage::speechCharacters += count;
    }
    Var body = Var::makeObject({{"text", text}, {"model_id", settings.speechModel}});
    if (!settings.language.empty() && settings.speechModel.find("multilingual_v2") == std::string::npos)
        body.set("language_code", settings.language);
    const std::string url = elevenBase(settings) + std::string(services::kElevenLabsSpeechPrefix) + voice
                            + std::string(services::kElevenLabsSpeechSuffix);
    const auto started = std::chrono::steady_clock::now();
    const pelorin::HttpResponse response = send("POST", url, {{std::string(services::kElevenLabsKeyHeader), key}}, &body,
                                                services::kSpeechTimeoutMs, cancel);
    if (!succeeded(response)) {
        giveBackCharacters(count);
        return errorText("ElevenLabs", response);
    }
    const Var reply = pelorin::parseJsonOrNull(response.body);
    Speech speech;
    speech.characters = count;
    if (auto audio = pelorin::base64Decode(reply.get("audio_base64").toString()))
        speech.audio = std::move(*audio);
    if (speech.audio.empty())
        return tr(std::string_view("ElevenLabs returned no audio."));
    const Var& alignment = reply.get("alignment").kind() == Var::kindObject ? reply.get("alignment") : reply.get("normalized_alignment");
    const Var& characters = alignment.get("characters");
    const Var& startTimes = alignment.get("character_start_times_seconds");
    const Var& endTimes = alignment.get("character_end_times_seconds");
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < characters.size(); ++i)
        texts.push_back(textOf(characters.at(i)));
    double lastStart = 0.0, lastEnd = 0.0;
    const std::vector<double> starts = steadyTimes(startTimes, startTimes.size(), lastStart);
    std::vector<double> ends = steadyTimes(endTimes, endTimes.size(), lastEnd);
    // A character never ends before it starts, so no caption does.
    for (std::size_t i = 0; i < std::min(starts.size(), ends.size()); ++i)
        ends[i] = std::max(ends[i], starts[i]);
    for (std::size_t i = 1; i < ends.size(); ++i)
        ends[i] = std::max(ends[i], ends[i - 1]);
    speech.segments = captionSegments(texts, starts, ends, 42);
    speech.durationSeconds = ends.empty() ? 0.0 : ends.back();
    logMessage("Generation: speech {} characters, {:.1f} s, voice {}, model {} ({:.1f} s)", count, speech.durationSeconds, voice,
               settings.speechModel, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return speech;
}

std::vector<CaptionSegment> captionSegments(const std::vector<std::string>& characters, const std::vector<double>& starts,
                                            const std::vector<double>& ends, std::int32_t softLimit)
{
    std::vector<CaptionSegment> result;
    const std::size_t n = std::min({characters.size(), starts.size(), ends.size()});
    CaptionSegment current;
    bool open = false;
    std::size_t lastSpace = std::string::npos;
    std::size_t lastSpaceEntry = 0;
    double lastSpaceEnd = 0.0;
    std::int32_t counter = 0;
    const auto close = [&] {
        while (!current.text.empty() && (current.text.back() == ' ' || current.text.back() == '\n'))
            current.text.pop_back();
        if (!current.text.empty())
            result.push_back(current);
        current = CaptionSegment();
        open = false;
        lastSpace = std::string::npos;
        counter = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& c = characters[i];
        if (!open) {
            if (isBlank(c) || isLineFeed(c))
                continue;
            current.start = starts[i];
        }
        if (isLineFeed(c)) {
            close();
            continue;
        }
        current.text += c;
        current.end = ends[i];
        if (isBlank(c)) {
            lastSpace = current.text.size() - c.size();
            lastSpaceEntry = i;
            lastSpaceEnd = ends[i];
        }
        if (endsSentence(c) && (i + 1 == n || isBlank(characters[i + 1]) || isLineFeed(characters[i + 1]))) {
            close();
            continue;
        }
        open = true;
        ++counter;
        if (counter >= softLimit && lastSpace != std::string::npos) {
            std::string carried = current.text.substr(lastSpace + 1);
            const double previousEnd = current.end;
            current.text.erase(lastSpace);
            // Blanks in a row would leave one at the cut: a caption never ends with one.
            while (!current.text.empty() && current.text.back() == ' ')
                current.text.pop_back();
            // The cut is at the blank's end, unless the blank ends after the carried text starts (a
            // service's timings may overlap): then at that start, so the two captions keep their order.
            const double cut = carried.empty() ? lastSpaceEnd : std::min(lastSpaceEnd, starts[lastSpaceEntry + 1]);
            current.end = cut;
            if (!current.text.empty())
                result.push_back(current);
            current = CaptionSegment {cut, previousEnd, carried};
            counter = characterCount(carried);
            lastSpace = std::string::npos;
            // Cut at the blank just added: nothing is carried, so the next caption starts where its
            // first character does, never with a blank.
            if (carried.empty()) {
                current = CaptionSegment();
                open = false;
            }
        }
    }
    close();
    // Whatever order the times came in, each caption starts no earlier than the one before it ends and
    // ends no earlier than it starts.
    double last = 0.0;
    for (CaptionSegment& segment : result) {
        segment.start = std::max(segment.start, last);
        segment.end = std::max(segment.end, segment.start);
        last = segment.end;
    }
    return result;
}

} // namespace lirvo::gen
