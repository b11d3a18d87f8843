#pragma once

#include "ai/generation/GenerationServices.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo::gen {

// The account's voices whose language is `language` (all when empty), at most five pages of 100.
Result<std::vector<Voice>> listVoices(const Settings& settings, const std::string& search, const std::string& language);
// The text spoken by the voice (the settings' voice when empty), with the timing of its captions.
Result<Speech> generateSpeech(const Settings& settings, const std::string& text, const std::string& voiceId,
                              const std::atomic<bool>* cancel);
// Characters with their times grouped into captions: a sentence each, split at the last blank once a
// caption reaches `softLimit` characters.
std::vector<CaptionSegment> captionSegments(const std::vector<std::string>& characters, const std::vector<double>& starts,
                                            const std::vector<double>& ends, std::int32_t softLimit);
// The code points of a UTF-8 text: its bytes that do not continue a character.
std::int32_t characterCount(std::string_view text);

} // namespace lirvo::gen
