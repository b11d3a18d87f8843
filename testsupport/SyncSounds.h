#pragma once

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <string>
#include <vector>

namespace lirvo::testing {

// Writes 12 s of seeded noise bursts to `original` and, to each of `copies`, the same sound 1.37 s later
// under noise 20 dB down: stereo 16-bit WAV at 48 kHz, what synchronising by sound must line up.
inline ProcessResult writeDelayedSoundCopies(const std::string& original, const std::vector<std::string>& copies)
{
    std::vector<std::string> argv {python3(), "-c",
                                   "import sys, numpy as np, soundfile as sf\n"
                                   "rate=48000; rng=np.random.default_rng(11); n=rate*12\n"
                                   "x=np.zeros(n)\n"
                                   "for k in range(14):\n"
                                   "  a=int(rng.uniform(0,11)*rate); b=a+int(rng.uniform(0.1,0.5)*rate)\n"
                                   "  x[a:b]=rng.standard_normal(b-a)*0.3\n"
                                   "d=int(1.37*rate); y=np.concatenate([np.zeros(d), x])[:n]\n"
                                   "y=y+rng.standard_normal(n)*0.03\n"
                                   "sf.write(sys.argv[1], np.stack([x,x],1).astype(np.float32), rate, subtype='PCM_16')\n"
                                   "for p in sys.argv[2:]:\n"
                                   "  sf.write(p, np.stack([y,y],1).astype(np.float32), rate, subtype='PCM_16')\n",
                                   original};
    argv.insert(argv.end(), copies.begin(), copies.end());
    return runProcess(argv);
}

} // namespace lirvo::testing
