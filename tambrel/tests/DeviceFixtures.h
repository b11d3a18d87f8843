#pragma once

#include "tambrel/DeEsserDevice.h"
#include "tambrel/DenoiserDevice.h"
#include "tambrel/GateDevice.h"
#include "tambrel/LimiterDevice.h"
#include "tambrel/Params.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tambrel::testing {

struct DeviceKind {
    std::string name;
    std::function<std::unique_ptr<EffectBase>()> make;
};

inline std::vector<DeviceKind> allDevices()
{
    return {
        {"Limiter", [] { return std::make_unique<LimiterDevice>(); }},
        {"Gate", [] { return std::make_unique<GateDevice>(); }},
        {"De-esser", [] { return std::make_unique<DeEsserDevice>(); }},
        {"Denoiser", [] { return std::make_unique<DenoiserDevice>(); }},
    };
}

using params::plainValue;

} // namespace tambrel::testing
