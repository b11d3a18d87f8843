#include "ui/project/AudioMeters.h"

namespace lirvo {

AudioMeters::AudioMeters(Editor& editor) : editor_(editor) {}

} // namespace lirvo
