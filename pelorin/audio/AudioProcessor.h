#pragma once

#include "pelorin/audio/AudioBuffer.h"
#include "pelorin/audio/AudioProcessorParameter.h"
#include "pelorin/audio/ParameterGroup.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelorin {

// The format of one bus; the empty set (kind 0, no channels) is a disabled bus.
struct ChannelSet {
    std::int32_t kind = 0;
    std::int32_t numChannels = 0;

    bool operator==(const ChannelSet&) const = default;
};

struct BusDescription {
    std::string name;
    ChannelSet defaultSet;
    bool enabledByDefault = true;
};

// What a processor declares; the first bus of each list is the main bus.
struct BusesProperties {
    std::vector<BusDescription> inputs;
    std::vector<BusDescription> outputs;
};

// The current format of every declared bus, in declaration order.
struct BusesLayout {
    std::vector<ChannelSet> inputs;
    std::vector<ChannelSet> outputs;
};

// A timed event passed along with a block. Nothing reads events yet; hosts pass the list empty.
struct AudioEvent {
    std::int32_t samplePosition = 0;
    std::uint32_t message = 0;
};
using AudioEvents = std::vector<AudioEvent>;

// Whatever user interface a processor could show; no processor has one.
class AudioProcessorEditor {
public:
    virtual ~AudioProcessorEditor() = default;
};

// The base of a unit that transforms blocks of audio: declared buses, typed parameters found by id, a
// latency and tail length, and a saved state.
class AudioProcessor {
public:
    class HostListener {
    public:
        virtual ~HostListener() = default;
        virtual void parameterChanged(AudioProcessorParameter& parameter, float normalisedValue) = 0;
        virtual void latencyChanged(int samples) = 0;
    };

    // A source of tempo and position.
    class PlayHead {
    public:
        struct PositionInfo {
            std::optional<double> bpm;
        };
        virtual ~PlayHead() = default;
        // Empty when the host cannot answer now.
        virtual std::optional<PositionInfo> getPosition() const = 0;
    };

    explicit AudioProcessor(BusesProperties buses);
    virtual ~AudioProcessor();

    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    virtual std::string getName() const = 0;
    virtual void prepareToPlay(double newSampleRate, int maximumBlockSize) = 0;
    virtual void releaseResources() = 0;
    // Runs the single-precision processBlock on a float copy of the block.
    virtual void processBlock(AudioBufferDouble& buffer, AudioEvents& events);
    virtual void processBlock(AudioBuffer& buffer, AudioEvents& events) = 0;
    // Zeroes the buffer's channels above those the enabled input buses carry.
    virtual void clearUnusedChannels(AudioBuffer& buffer);
    virtual bool acceptsBusLayout(const BusesLayout& layout) const;
    virtual double tailSeconds() const { return 0.0; }
    virtual void getStateInformation(std::vector<std::uint8_t>& destination);
    virtual void setStateInformation(const void* data, std::uint64_t size);
    virtual bool hasEditor() const { return false; }
    virtual std::unique_ptr<AudioProcessorEditor> createEditor() { return nullptr; }

    // Takes ownership and registers the parameter.
    AudioProcessorParameter& addParameter(std::unique_ptr<AudioProcessorParameter> parameter);
    // Reports duplicate ids and id-hash collisions on stderr; neither stops the registration.
    void registerParameter(AudioProcessorParameter& parameter);
    // Exact match; with a repeated id, the one registered last. Null when none has the id.
    AudioProcessorParameter* getParameter(std::string_view id) const;
    const std::vector<AudioProcessorParameter*>& getParameters() const { return parameters_; }

    void setLatency(int samples);
    int getLatency() const { return latency_.load(); }

    const std::vector<BusDescription>& getInputBuses() const { return inputBuses_; }
    const std::vector<BusDescription>& getOutputBuses() const { return outputBuses_; }
    const BusesLayout& getBusesLayout() const { return layout_; }
    const ParameterGroup& getParameterTree() const { return root_; }

    PlayHead* getPlayHead() const { return playHead_; }
    void setPlayHead(PlayHead* playHead) { playHead_ = playHead; }
    HostListener* getHostListener() const { return hostListener_; }
    void setHostListener(HostListener* listener) { hostListener_ = listener; }

    // Written by the host before it calls prepareToPlay.
    double sampleRate = 44100.0;
    int blockSize = 512;

private:
    std::vector<BusDescription> inputBuses_;
    std::vector<BusDescription> outputBuses_;
    BusesLayout layout_;
    ParameterGroup root_;
    std::vector<AudioProcessorParameter*> parameters_;
    std::unordered_map<std::string, AudioProcessorParameter*> byId_;
    std::unordered_map<std::int32_t, AudioProcessorParameter*> byHash_;
    std::atomic<int> latency_{0};
    PlayHead* playHead_ = nullptr;
    HostListener* hostListener_ = nullptr;
};

} // namespace pelorin
