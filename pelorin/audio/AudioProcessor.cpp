#include "pelorin/audio/AudioProcessor.h"

#include "pelorin/audio/ProcessorState.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pelorin {

namespace {

BusesLayout defaultLayout(const BusesProperties& buses)
{
    BusesLayout layout;
    for (const BusDescription& bus : buses.inputs)
        layout.inputs.push_back(bus.enabledByDefault ? bus.defaultSet : ChannelSet{});
    for (const BusDescription& bus : buses.outputs)
        layout.outputs.push_back(bus.enabledByDefault ? bus.defaultSet : ChannelSet{});
    return layout;
}

// The main bus must have its declared width; every further bus its declared width or none.
bool busesMatch(const std::vector<ChannelSet>& proposed, const std::vector<BusDescription>& declared)
{
    if (proposed.size() != declared.size())
        return false;
    for (std::size_t i = 0; i < proposed.size(); ++i) {
        const std::int32_t channels = proposed[i].numChannels;
        const std::int32_t expected = declared[i].defaultSet.numChannels;
        if (channels != expected && (i == 0 || channels != 0))
            return false;
    }
    return true;
}

void reportRegistrationProblem(const char* what, const std::string& id)
{
    const std::string line = "pelorin: " + std::string(what) + " '" + id + "'\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

AudioProcessor::AudioProcessor(BusesProperties buses)
    : inputBuses_(buses.inputs), outputBuses_(buses.outputs), layout_(defaultLayout(buses))
{
}

AudioProcessor::~AudioProcessor() = default;

void AudioProcessor::processBlock(AudioBufferDouble& buffer, AudioEvents& events)
{
    // One scratch per thread, so concurrent callers on different threads never share it.
    thread_local AudioBuffer scratch;
    const std::size_t channels = buffer.getNumChannels();
    const std::size_t samples = buffer.getNumSamples();
    if (scratch.getNumChannels() < channels || scratch.getNumSamples() < samples)
        scratch.setSize(channels, samples);

    std::vector<float*> pointers(scratch.getArrayOfWritePointers(), scratch.getArrayOfWritePointers() + channels);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        const double* source = buffer.getReadPointer(ch);
        std::transform(source, source + samples, pointers[ch], [](double v) { return static_cast<float>(v); });
    }
    AudioBuffer view(pointers.data(), channels, samples);
    processBlock(view, events);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        double* destination = buffer.getWritePointer(ch);
        std::copy_n(pointers[ch], samples, destination);
    }
}

void AudioProcessor::clearUnusedChannels(AudioBuffer& buffer)
{
    std::size_t inputChannels = 0;
    for (const ChannelSet& set : layout_.inputs)
        inputChannels += static_cast<std::size_t>(std::max(set.numChannels, 0));
    for (std::size_t ch = inputChannels; ch < buffer.getNumChannels(); ++ch)
        std::fill_n(buffer.getWritePointer(ch), buffer.getNumSamples(), 0.0f);
}

bool AudioProcessor::acceptsBusLayout(const BusesLayout& layout) const
{
    return busesMatch(layout.inputs, inputBuses_) && busesMatch(layout.outputs, outputBuses_);
}

void AudioProcessor::getStateInformation(std::vector<std::uint8_t>& destination)
{
    destination = writeState(*this, {});
}

void AudioProcessor::setStateInformation(const void* data, std::uint64_t size)
{
    readState(*this, data, size, nullptr);
}

AudioProcessorParameter& AudioProcessor::addParameter(std::unique_ptr<AudioProcessorParameter> parameter)
{
    AudioProcessorParameter& added = root_.add(std::move(parameter));
    registerParameter(added);
    return added;
}

void AudioProcessor::registerParameter(AudioProcessorParameter& parameter)
{
    const std::string& id = parameter.getId();
    if (byId_.contains(id))
        reportRegistrationProblem("duplicate parameter id", id);
    if (byHash_.contains(parameter.getIdHash()))
        reportRegistrationProblem("parameter id hash collision for", id);
    parameter.processor_ = this;
    parameter.index_ = static_cast<std::int32_t>(parameters_.size());
    parameters_.push_back(&parameter);
    byId_[id] = &parameter;
    byHash_[parameter.getIdHash()] = &parameter;
}

AudioProcessorParameter* AudioProcessor::getParameter(std::string_view id) const
{
    const auto found = byId_.find(std::string(id));
    return found == byId_.end() ? nullptr : found->second;
}

void AudioProcessor::setLatency(int samples)
{
    const int previous = latency_.exchange(samples);
    if (previous != samples && hostListener_ != nullptr)
        hostListener_->latencyChanged(samples);
}

} // namespace pelorin
