#pragma once

#include "pelorin/audio/AudioProcessor.h"
#include "pelorin/core/XmlElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tambrel {

class EffectBase;

// Makes the editor of a device; installed once by a host that shows device editors, before any is asked for.
using EditorFactory = std::function<std::unique_ptr<pelorin::AudioProcessorEditor>(EffectBase&)>;
void setEditorFactory(EditorFactory factory);

// The base of every effect device: one stereo input and output bus, a working sample rate, and a saved
// state that holds the device's name and each parameter's plain value as a TambrelDevice element in a
// "VC2!" envelope.
class EffectBase : public pelorin::AudioProcessor {
public:
    EffectBase();

    void releaseResources() override {}
    bool acceptsBusLayout(const pelorin::BusesLayout& layout) const override;
    void getStateInformation(std::vector<std::uint8_t>& destination) override;
    // A short, unmarked, malformed or foreign-tagged state is ignored as a whole.
    void setStateInformation(const void* data, std::uint64_t size) override;
    bool hasEditor() const override;
    std::unique_ptr<pelorin::AudioProcessorEditor> createEditor() override;

    // The parameters in the order an editor presents them.
    virtual std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const = 0;
    virtual std::int32_t getTypeCode() const { return 4; }
    // Attributes of the device's own beside the parameters; load is called only after a successful restore.
    virtual void saveExtraState(pelorin::XmlElement& element) const;
    virtual void loadExtraState(const pelorin::XmlElement& element);

    // The play head's tempo when it reports one above 1 BPM, else 120.
    double getHostTempo() const;

    // Set by prepareToPlay; the rate the device's signal processing runs at.
    double currentSampleRate = 44100.0;

    static constexpr const char* kStateTag = "TambrelDevice";

    // The rate a device works at when the host gives none that is usable.
    static double usableSampleRate(double rate) { return rate > 0.0 ? rate : 44100.0; }

protected:
    // Registers a parameter and returns it typed, for the device to read while it processes.
    template <typename Parameter>
    Parameter* add(std::unique_ptr<Parameter> parameter)
    {
        Parameter* kept = parameter.get();
        addParameter(std::move(parameter));
        return kept;
    }
};

// Denormal inputs read as zero and tiny results flush to zero while it lives, so decaying filter and
// envelope states never fall onto the slow subnormal path; the previous mode comes back after.
class ScopedNoDenormals {
public:
    ScopedNoDenormals();
    ~ScopedNoDenormals();
    ScopedNoDenormals(const ScopedNoDenormals&) = delete;
    ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

private:
    std::uint64_t saved_ = 0;
};

namespace params {

// Stores a value in the parameter's own unit, limited to its range.
void setPlainValue(pelorin::AudioProcessorParameter& parameter, float value);

} // namespace params

} // namespace tambrel
