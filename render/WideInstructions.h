#pragma once

// The CPU pixel effects' choice between the baseline processor and AVX2, which does eight float lanes in
// one register. Both paths give the same bytes (neither uses fused multiply-add), and tests compare them.
namespace lirvo {

// Whether the wider path may be used where the processor has it (the default).
void allowWideEffectInstructions(bool allowed);

// Whether the wider path is allowed and the processor has it.
bool useWideEffectInstructions();

// Whether the wider path may also use AVX-512's byte and word instructions and byte permutes where the
// processor has them (the default), so that tests can take the AVX2-only path on a processor with both.
void allowAvx512EffectInstructions(bool allowed);

// Whether the wider path is taken and may use AVX-512.
bool useAvx512EffectInstructions();

} // namespace lirvo
