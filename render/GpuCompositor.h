#pragma once

namespace lirvo {

// The shared GPU compositor. Until it exists every frame is composited on the CPU.
class GpuCompositor {
public:
    // Whether the compositor could be made and passed its self-test.
    static bool isAvailable() { return false; }
};

} // namespace lirvo
