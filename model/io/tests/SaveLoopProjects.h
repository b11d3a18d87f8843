#pragma once

#include "model/io/ProjectFileDocument.h"

#include <string>

namespace lirvo::test {

// One of two projects of about a megabyte that differ everywhere, so that a save cut short can never
// read back as either.
inline Project saveLoopProject(int version)
{
    Project project;
    project.sequence = makeDefaultSequence();
    project.sequence.name = "Version " + std::to_string(version);
    for (int c = 0; c < 800; ++c) {
        Clip clip = project.sequence.newClip(ClipKind::video);
        clip.name = "clip " + std::to_string(c) + " of version " + std::to_string(version);
        clip.start = c * 10;
        clip.dur = 10;
        clip.media = 1 + version;
        project.sequence.video[0].clips.push_back(std::move(clip));
    }
    return project;
}

} // namespace lirvo::test
