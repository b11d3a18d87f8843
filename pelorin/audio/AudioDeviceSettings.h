#pragma once

#include "pelorin/audio/AudioIODevice.h"

#include <string>
#include <vector>

namespace pelorin {

class Var;

// A saved choice of back end, endpoints, stream format and MIDI ports.
struct AudioDeviceSettings {
    std::string deviceType;
    std::string outputDevice;
    std::string inputDevice;
    double sampleRate = 0.0;
    int bufferSize = 0;
    int inputChannels = 0;
    int outputChannels = 2;
    std::vector<std::string> midiInputs;
    std::string midiOutput;

    // Fills `settings` from an object's members and returns true; any other kind of value leaves it
    // untouched and returns false. Absent members leave their fields alone.
    static bool read(const Var& value, AudioDeviceSettings& settings);

    // The setup to open: present members replace the caller's fields, absent ones keep them.
    AudioDeviceSetup applyTo(AudioDeviceSetup setup) const;

private:
    // Which of the six setup fields the object named.
    bool hasOutputDevice = false;
    bool hasInputDevice = false;
    bool hasSampleRate = false;
    bool hasBufferSize = false;
    bool hasInputChannels = false;
    bool hasOutputChannels = false;
};

} // namespace pelorin
