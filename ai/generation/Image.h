#pragma once

#include "ai/generation/GenerationServices.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace lirvo::gen {

// One still picture for the prompt, from OpenAI or Gemini as the settings choose, with the assistant's
// key for that service; one unit of the run's picture allowance, given back when no picture comes.
Result<Media> generateImage(const Settings& settings, const AiSettings& ai, const std::string& prompt,
                            const std::string& aspect, bool transparent, const std::atomic<bool>* cancel);

// The first item of an interaction reply of that type: under "steps"[…]["content"] first, then "outputs".
const pelorin::Var* findOutput(const pelorin::Var& reply, const std::string& type);

void logImage(const std::string& model, const std::string& aspect, std::uint64_t bytes, double seconds);

} // namespace lirvo::gen
