#pragma once

// What this program fixes of the outside AI services: where they are, how they are authenticated, which
// operations it calls and how long it waits for each. The request and reply shapes live with their callers.

#include <string_view>

namespace lirvo::services {

// Public endpoints, used when the base-URL setting is empty. No trailing slash: paths are appended as they are.
inline constexpr std::string_view kAnthropicBaseUrl = "https://api.anthropic.com";
inline constexpr std::string_view kOpenAiBaseUrl = "https://api.openai.com";
inline constexpr std::string_view kGeminiBaseUrl = "https://generativelanguage.googleapis.com";
inline constexpr std::string_view kElevenLabsBaseUrl = "https://api.elevenlabs.io";

// Authentication headers; each key travels only in its own.
inline constexpr std::string_view kAnthropicKeyHeader = "x-api-key";
inline constexpr std::string_view kAnthropicVersionHeader = "anthropic-version";
inline constexpr std::string_view kAnthropicVersion = "2026-10-21";
inline constexpr std::string_view kAnthropicBetaHeader = "anthropic-beta";
inline constexpr std::string_view kAnthropicFallbackBeta = "server-side-fallback-2026-07-01";
inline constexpr std::string_view kOpenAiKeyHeader = "Authorization"; // "Bearer " and the key
inline constexpr std::string_view kGeminiKeyHeader = "x-goog-api-key";
inline constexpr std::string_view kElevenLabsKeyHeader = "xi-api-key";

// Operations.
inline constexpr std::string_view kAnthropicMessagesPath = "/v1/messages";
inline constexpr std::string_view kAnthropicModelsPath = "/v1/models?limit=100";
inline constexpr std::string_view kOpenAiResponsesPath = "/v1/responses";
inline constexpr std::string_view kOpenAiModelsPath = "/v1/models";
inline constexpr std::string_view kOpenAiImagesPath = "/v1/images/generations";
inline constexpr std::string_view kGeminiModelPrefix = "/v1beta/models/"; // then the model and the operation
inline constexpr std::string_view kGeminiGenerateOperation = ":generateContent";
inline constexpr std::string_view kGeminiModelsPath = "/v1beta/models?pageSize=200";
inline constexpr std::string_view kGeminiInteractionsPath = "/v1beta/interactions";
inline constexpr std::string_view kElevenLabsVoicesPath = "/v2/voices?page_size=100";
inline constexpr std::string_view kElevenLabsSpeechPrefix = "/v1/text-to-speech/"; // then the voice id
inline constexpr std::string_view kElevenLabsSpeechSuffix = "/with-timestamps?output_format=mp3_44100_128";

// Time-outs in milliseconds, for each phase of an exchange.
inline constexpr int kToolLoopTimeoutMs = 300000;
inline constexpr int kPictureTimeoutMs = 300000;
inline constexpr int kModelListTimeoutMs = 15000;
inline constexpr int kVoicePageTimeoutMs = 20000;
inline constexpr int kSpeechTimeoutMs = 180000;
inline constexpr int kMovieTimeoutMs = 900000;

} // namespace lirvo::services
