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

void logVideo(const std::string& model, const std::string& aspect, std::int32_t seconds, std::uint64_t bytes, double elapsed);

} // namespace lirvo::gen
