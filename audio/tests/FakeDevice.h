/*
 * Replaces real effect devices in tests with pure delays whose preparation can be counted. While a
 * FakeDevices object lives, the factory it installs answers a request for whatever kind with a
 * FakeDelayDevice, and those devices write to one shared Counts, which the test can still read
 * after a device is gone.
 */
#pragma once

#include "audio/EffectChain.h"
#include "audio/TambrelFx.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lirvo::testing {

// A device that delays both channels by a chosen number of samples and counts how it is prepared.
class FakeDelayDevice : public TambrelFx {
public:
    struct Counts {
        int prepares = 0;
        int resets = 0;
        std::vector<double> rates;
    };

    FakeDelayDevice(std::uint32_t kind, int latency, std::shared_ptr<Counts> counts)
        : TambrelFx(kind), latency_(latency), counts_(std::move(counts))
    {
    }

    void prepare(double sampleRate) override
    {
        TambrelFx::prepare(sampleRate);
        ++counts_->prepares;
        counts_->rates.push_back(sampleRate);
        line_.assign(static_cast<std::size_t>(2 * latency_), 0.0f);
        at_ = 0;
    }
    void reset() override
    {
        ++counts_->resets;
        std::fill(line_.begin(), line_.end(), 0.0f);
        at_ = 0;
    }
    int latencySamples() const override { return latency_; }
    // Each slot holds one stereo frame, and the swap stores the new frame while taking out the one
    // from latency_ frames ago. With latency 3, at_ runs 0, 1, 2, 0, so frame 0 comes out at frame
    // 3, after three silent ones. prepare() must have sized line_ before.
    void process(float* left, float* right, int count, const std::vector<Param>&, std::int64_t) override
    {
        // Also keeps the modulo below from dividing by zero.
        if (latency_ == 0)
            return;
        for (int i = 0; i < count; ++i) {
            float* slot = line_.data() + 2 * at_;
            std::swap(slot[0], left[i]);
            std::swap(slot[1], right[i]);
            at_ = (at_ + 1) % static_cast<std::size_t>(latency_);
        }
    }

private:
    int latency_;
    std::shared_ptr<Counts> counts_;
    std::vector<float> line_;
    std::size_t at_ = 0;
};

// Installs fake devices for the life of the scope.
class FakeDevices {
public:
    explicit FakeDevices(int latency) : counts(std::make_shared<FakeDelayDevice::Counts>())
    {
        auto shared = counts;
        setDeviceFactoryForTesting([latency, shared](std::uint32_t kind) -> std::unique_ptr<TambrelFx> {
            return std::make_unique<FakeDelayDevice>(kind, latency, shared);
        });
    }
    ~FakeDevices() { setDeviceFactoryForTesting(nullptr); }
    FakeDevices(const FakeDevices&) = delete;
    FakeDevices& operator=(const FakeDevices&) = delete;

    std::shared_ptr<FakeDelayDevice::Counts> counts;
};

} // namespace lirvo::testing
