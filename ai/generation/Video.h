#pragma once

#include "ai/generation/GenerationServices.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace lirvo::gen {

// One movie of 3 to 15 seconds from Gemini, from the prompt and an optional start picture, with the
// assistant's Gemini key; one unit of the run's movie allowance, given back when no movie comes.
Result<Media> generateVideo(const Settings& settings, const AiSettings& ai, const std::string& prompt,
                            const std::string& aspect, std::int32_t seconds, const std::vector<std::uint8_t>& startImage,
                            const std::string& startImageType, const std::atomic<bool>* cancel);

// The movie of a successful reply: its inline data, else a download of its "uri" (with the key only for
// `base`'s origin). The body is freed once parsed, so that the reply's text, its tree and the decoded
// movie are never all held at once.
Media videoFromReply(std::string body, const std::string& base, const std::string& key, const std::atomic<bool>* cancel);

void logVideo(const std::string& model, const std::string& aspect, std::int32_t seconds, std::uint64_t bytes, double elapsed);

} // namespace lirvo::gen
