/*
 * Declares a gate that is at once an effect processing blocks and a receiver handed another
 * track's channels as bare pointers, keeping the track choice, those pointers and the detector's
 * state as members.
 */
#pragma once

#include "tambrel/EffectBase.h"
#include "tambrel/SidechainReceiver.h"

#include <atomic>

namespace pelorin {
// Forward declarations suffice while the class holds only pointers to these types; code that
// dereferences them needs the full definitions.
class ParameterBool;
class ParameterFloat;
} // namespace pelorin

namespace tambrel {

// A noise gate with hysteresis, hold and a floor, which may detect from another track's audio.
class GateDevice : public EffectBase, public SidechainReceiver {
public:
    GateDevice();
    ~GateDevice() override;

    std::string getName() const override { return "Gate"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    // The using-declaration above keeps the base's processBlock overloads visible, which this
    // override would otherwise hide.
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;
    void saveExtraState(pelorin::XmlElement& element) const override;
    void loadExtraState(const pelorin::XmlElement& element) override;

    std::int32_t getSidechainTrack() const override;
    void setSidechainBuffers(const float* channel0, const float* channel1) override;

private:
    pelorin::ParameterFloat* threshold_ = nullptr;
    pelorin::ParameterFloat* return_ = nullptr;
    pelorin::ParameterFloat* attack_ = nullptr;
    pelorin::ParameterFloat* hold_ = nullptr;
    pelorin::ParameterFloat* release_ = nullptr;
    pelorin::ParameterFloat* floor_ = nullptr;
    pelorin::ParameterBool* sidechain_ = nullptr;

    // Atomic, so one thread may load it while another stores; the plain pointers below carry no
    // such guarantee.
    std::atomic<std::int32_t> sidechainTrack_{-1};
    const float* sidechain0_ = nullptr;
    const float* sidechain1_ = nullptr;
    // Members rather than locals, so the state can carry from one block to the next; a new gate
    // starts closed.
    bool open_ = false;
    int holdCount_ = 0;
    float envelope_ = 0.0f;
};

} // namespace tambrel
