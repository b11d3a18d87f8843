#pragma once

// The CPU pixel effects' choice between the baseline processor and AVX2, which does eight float lanes in
// one register. Both paths give the same bytes (neither uses fused multiply-add), and tests compare them.
namespace lirvo {

// Whether the wider path may be used where the processor has it (the default).
void allowWideEffectInstructions(bool allowed);

// Whether the wider path is allowed and the processor has it.
bool useWideEffectInstructions();

} // namespace lirvo
