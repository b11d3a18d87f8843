/*
 * Runs one audio device at a time and shares it among many callbacks, and routes MIDI inputs to
 * receivers by device name. Opening goes from the saved or preferred setup to plain defaults and
 * finally to a silent device, each attempt closing the previous device first. The device calls one
 * fan-out object, which passes blocks to the registered callbacks, while changes to the stream
 * come back through a handler that updates the shared stream state. That state, the stream info
 * and last error, is guarded by a mutex, whereas the block path takes no lock of this code.
 */
#include "pelorin/audio/AudioDeviceManager.h"

#include "pelorin/audio/AlsaDeviceType.h"
#include "pelorin/audio/AudioDeviceSettings.h"
#include "pelorin/audio/NullDevice.h"
#include "pelorin/core/Logger.h"
#include "pelorin/core/Var.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace pelorin {

namespace {

// openDevice() looks this name up among the device types to find its silent fallback.
constexpr const char* kNullTypeName = "Null";
// Further callbacks mix through scratch channels at least this long, and at least twice the device buffer.
constexpr int kMinScratchFrames = 4096;

// Plays silence while outputOpens() tries a device. It writes zeros itself rather than counting on
// the output buffers being cleared beforehand.
class SilentCallback final : public AudioIODeviceCallback {
public:
    void audioBlock(const float* const*, int, float* const* outputs, int numOutputs, int numFrames) override
    {
        for (int c = 0; c < numOutputs; ++c)
            std::fill_n(outputs[c], numFrames, 0.0f);
    }
};

} // namespace

// Fans each block out to the registered callbacks. The audio thread reads the list through an atomic
// pointer and announces the list it reads (a hazard pointer), so that it never waits for the message
// thread: a preempted lock holder would be an audible dropout. Changing the list publishes a new one and
// waits until the audio thread no longer reads the old one.
class AudioDeviceManager::StreamCallback final : public AudioIODeviceCallback {
public:
    using List = std::vector<AudioIODeviceCallback*>;

    // The registered callbacks' capacity before the list grows.
    static constexpr std::size_t kInitialCapacity = 32;

    StreamCallback()
    {
        callbacks_.reserve(kInitialCapacity);
        // An empty list is published from the start, so acquire() has a list to return even before
        // the first add().
        published_.store(new List());
    }

    // No block may be running by now; the manager closes the device before it destroys this
    // object.
    ~StreamCallback() override { delete published_.load(); }

    StreamCallback(const StreamCallback&) = delete;
    StreamCallback& operator=(const StreamCallback&) = delete;

    void audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                    int numFrames) override
    {
        const List* list = acquire();
        fanOut(*list, inputs, numInputs, outputs, numOutputs, numFrames);
        // Clearing the mark lets a waiting publish() delete the list, so the list must not be
        // touched after this.
        inUse_.store(nullptr);
    }

    // A block is wanted when any registered callback wants one.
    bool wantsBlocks() const override
    {
        const List* list = acquire();
        const bool wanted = std::any_of(list->begin(), list->end(),
                                        [](const AudioIODeviceCallback* c) { return c->wantsBlocks(); });
        inUse_.store(nullptr);
        return wanted;
    }

    void aboutToStart(const AudioStreamInfo& info) override
    {
        const int channels = std::max(0, info.outputChannels);
        // A buffer of 512 frames gives 4096 frames of scratch, and one of 3000 gives 6000.
        const int length = std::max(kMinScratchFrames, 2 * info.bufferSize);
        std::vector<std::vector<float>> storage(static_cast<std::size_t>(channels),
                                                std::vector<float>(static_cast<std::size_t>(length), 0.0f));
        std::vector<float*> pointers;
        for (auto& channel : storage)
            pointers.push_back(channel.data());
        List copy;
        {
            std::lock_guard lock(mutex_);
            info_ = info;
            copy = callbacks_;
        }
        // Blocks come from the device's thread, the one calling here, so the scratch needs no lock.
        scratch_ = std::move(storage);
        // The pointers were taken before the move and still hold, since moving the outer vector
        // hands over its channel vectors without relocating their samples.
        scratchPointers_ = std::move(pointers);
        scratchLength_ = length;
        // The callbacks run on a copy and outside the lock, so one that calls add() or remove()
        // from here does not block on mutex_.
        for (AudioIODeviceCallback* callback : copy)
            callback->aboutToStart(info);
    }

    void stopped() override
    {
        List copy;
        {
            std::lock_guard lock(mutex_);
            // Once the info is gone, add() no longer announces a stream to new callbacks and
            // remove() no longer reports a stop.
            info_.reset();
            copy = callbacks_;
        }
        for (AudioIODeviceCallback* callback : copy)
            callback->stopped();
    }

    void errorOccurred(const std::string& message) override
    {
        List copy;
        {
            std::lock_guard lock(mutex_);
            copy = callbacks_;
        }
        for (AudioIODeviceCallback* callback : copy)
            callback->errorOccurred(message);
    }

    void add(AudioIODeviceCallback* callback)
    {
        std::optional<AudioStreamInfo> info;
        {
            std::lock_guard lock(mutex_);
            if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end())
                return;
            info = info_;
        }
        // A callback joining a running stream is prepared before it is published, so its first
        // block comes after aboutToStart(). The call is made without the lock, which is why the
        // list is searched again below.
        if (info)
            callback->aboutToStart(*info);
        {
            std::lock_guard lock(mutex_);
            if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end())
                return;
            callbacks_.push_back(callback);
        }
        publish();
    }

    void remove(AudioIODeviceCallback* callback)
    {
        bool running = false;
        {
            std::lock_guard lock(mutex_);
            const auto found = std::find(callbacks_.begin(), callbacks_.end(), callback);
            if (found == callbacks_.end())
                return;
            callbacks_.erase(found);
            running = info_.has_value();
        }
        // publish() returns once the audio thread has let go of the old list, so stopped() follows
        // the callback's last block and the caller may then destroy the callback.
        publish();
        if (running)
            callback->stopped();
    }

private:
    // The published list, marked in use so that publish() does not delete it meanwhile. Device thread.
    const List* acquire() const
    {
        const List* list = published_.load();
        for (;;) {
            // The mark comes first and the second read confirms it. If publish() swapped the list
            // in between, it may have missed the mark and deleted the old list; the second read
            // then differs, and the old list is dropped without being dereferenced. There is a
            // single mark, so only one thread at a time may read this way.
            inUse_.store(list);
            const List* again = published_.load();
            if (again == list)
                return list;
            list = again;
        }
    }

    // Message thread only.
    void publish()
    {
        List* fresh = nullptr;
        {
            std::lock_guard lock(mutex_);
            fresh = new List(callbacks_);
        }
        // The exchange has to precede the wait: from then on a new reader finds the fresh list, so
        // only a block that had already confirmed the old one can hold up its deletion.
        const List* old = published_.exchange(fresh);
        // A block still reading the old list finishes first; blocks are short.
        while (inUse_.load() == old)
            std::this_thread::yield();
        delete old;
    }

    void fanOut(const List& list, const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                int numFrames)
    {
        // With no callback to fill them, the outputs are zeroed here, or stale samples could be
        // played.
        if (list.empty()) {
            for (int c = 0; c < numOutputs; ++c)
                std::fill_n(outputs[c], numFrames, 0.0f);
            return;
        }
        // The first callback writes straight into the device's outputs, and the others are added
        // on top, so it must fill every output sample.
        list.front()->audioBlock(inputs, numInputs, outputs, numOutputs, numFrames);
        // The scratch is not enlarged here, as that would allocate on the audio thread. For a
        // block longer or wider than the scratch only the first callback runs.
        if (list.size() == 1 || numFrames > scratchLength_
            || static_cast<std::size_t>(std::max(0, numOutputs)) > scratchPointers_.size())
            return;
        for (std::size_t i = 1; i < list.size(); ++i) {
            list[i]->audioBlock(inputs, numInputs, scratchPointers_.data(), numOutputs, numFrames);
            // With no frames or no outputs the callback has still been called, for example to take
            // input, but there is nothing to mix.
            if (numFrames < 1 || numOutputs < 1)
                continue;
            for (int c = 0; c < numOutputs; ++c) {
                const float* from = scratchPointers_[static_cast<std::size_t>(c)];
                float* to = outputs[c];
                for (int f = 0; f < numFrames; ++f)
                    to[f] += from[f];
            }
        }
    }

    std::mutex mutex_; // guards callbacks_ and info_; never taken for a block
    List callbacks_;
    std::optional<AudioStreamInfo> info_;
    std::atomic<const List*> published_ {nullptr};
    mutable std::atomic<const List*> inUse_ {nullptr};
    // The device's thread only.
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> scratchPointers_;
    int scratchLength_ = 0;
};

// Duplicates are not filtered: a receiver added twice under one name gets each message twice, and
// a single removeReceiver() drops both entries.
void AudioDeviceManager::MidiRouter::addReceiver(const std::string& deviceName, MidiInputCallback* receiver)
{
    if (receiver == nullptr)
        return;
    std::lock_guard lock(mutex_);
    entries_.push_back({deviceName, receiver});
}

void AudioDeviceManager::MidiRouter::removeReceiver(const std::string& deviceName, MidiInputCallback* receiver)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.deviceName == deviceName && e.receiver == receiver; });
}

// An entry with an empty device name matches every source. The lock is held during delivery, so a
// removeReceiver() on another thread returns only after the message in progress has been
// delivered.
void AudioDeviceManager::MidiRouter::midiMessageReceived(MidiInputDevice& source, const MidiMessage& message)
{
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_)
        if (entry.deviceName.empty() || entry.deviceName == source.name())
            entry.receiver->midiMessageReceived(source, message);
}

AudioDeviceManager::DeviceTypes AudioDeviceManager::systemDeviceTypes()
{
    DeviceTypes types;
    // The order matters: ensureDeviceTypes() makes the first type the current one when none has
    // been chosen.
    types.push_back(std::make_unique<AlsaDeviceType>());
    types.push_back(std::make_unique<NullDeviceType>());
    return types;
}

AudioDeviceManager::AudioDeviceManager() : AudioDeviceManager(&AudioDeviceManager::systemDeviceTypes) {}

AudioDeviceManager::AudioDeviceManager(DeviceTypeFactory deviceTypes, MidiPortFactory midiPorts)
    : deviceTypeFactory_(std::move(deviceTypes)),
      midiPorts_(std::move(midiPorts)),
      streamCallback_(std::make_unique<StreamCallback>()),
      midiRouter_(std::make_unique<MidiRouter>())
{
}

AudioDeviceManager::~AudioDeviceManager()
{
    // The device goes first because it calls the stream callback and this manager. The MIDI inputs
    // likewise go before the router they deliver to.
    closeDevice();
    midiOutput_.reset();
    midiInputs_.clear();
    midiRouter_.reset();
    streamCallback_.reset();
    deviceTypes_.clear();
}

// Creates the types on first use, so constructing a manager touches no audio system. A type name
// that is already set is kept.
void AudioDeviceManager::ensureDeviceTypes()
{
    if (typesCreated_)
        return;
    typesCreated_ = true;
    if (deviceTypeFactory_)
        deviceTypes_ = deviceTypeFactory_();
    if (currentTypeName_.empty() && !deviceTypes_.empty())
        currentTypeName_ = deviceTypes_.front()->typeName();
}

const AudioDeviceManager::DeviceTypes& AudioDeviceManager::deviceTypes()
{
    ensureDeviceTypes();
    return deviceTypes_;
}

// Returns a borrowed pointer, or null if no type has that name. It does not create the types, so
// before ensureDeviceTypes() has run it finds nothing.
AudioIODeviceType* AudioDeviceManager::findType(const std::string& name) const
{
    for (const auto& type : deviceTypes_)
        if (type->typeName() == name)
            return type.get();
    return nullptr;
}

void AudioDeviceManager::setLastError(const std::string& error)
{
    std::lock_guard lock(mutex_);
    lastError_ = error;
}

std::string AudioDeviceManager::openDevice(int inputChannels, int outputChannels, const Var* savedSettings,
                                           bool fallBackToDefault, const AudioDeviceSetup* preferredSetup)
{
    ensureDeviceTypes();
    AudioDeviceSetup setup;
    setup.inputChannels = inputChannels;
    setup.outputChannels = outputChannels;
    // A preferred setup replaces the channel counts passed as arguments as well, and saved
    // settings are then applied on top of it.
    if (preferredSetup != nullptr)
        setup = *preferredSetup;

    AudioDeviceSettings settings;
    if (savedSettings != nullptr && AudioDeviceSettings::read(*savedSettings, settings)) {
        // A saved type that does not exist here is ignored and the current type stays.
        if (!settings.deviceType.empty() && findType(settings.deviceType) != nullptr)
            currentTypeName_ = settings.deviceType;
        setup = settings.applyTo(setup);
        // MIDI ports are restored before the check for audio backends, so they work even when
        // there are none.
        for (const std::string& name : settings.midiInputs)
            enableMidiInput(name, true);
        if (!settings.midiOutput.empty())
            selectMidiOutput(settings.midiOutput);
    }

    if (deviceTypes_.empty()) {
        setLastError("no audio backend available");
        return "no audio backend available";
    }

    // The defaults keep just the channel counts, so a retry drops the requested devices, sample
    // rate and buffer size.
    AudioDeviceSetup defaults;
    defaults.inputChannels = setup.inputChannels;
    defaults.outputChannels = setup.outputChannels;
    std::string result = openStream(setup);
    // Without any specific wish the defaults would repeat the attempt that has just failed.
    const bool specific = !setup.outputDevice.empty() || !setup.inputDevice.empty() || setup.sampleRate > 0.0
                          || setup.bufferSize > 0;
    if (!result.empty() && fallBackToDefault && specific)
        result = openStream(defaults);

    // Without a sound card the program still plays, silently, on the null device's clock. Only a missing
    // output counts: speakers must not go silent for a missing microphone.
    if (!result.empty() && fallBackToDefault && defaults.outputChannels > 0 && currentTypeName_ != kNullTypeName
        && findType(kNullTypeName) != nullptr) {
        AudioDeviceSetup outputOnly = defaults;
        outputOnly.inputChannels = 0;
        // If inputs were wanted, an output-only trial tells which side failed. When it succeeds
        // the input is to blame, so the error is returned and no silent device is opened. Without
        // inputs the failed attempt was already output-only and needs no trial.
        if (defaults.inputChannels <= 0 || !outputOpens(outputOnly)) {
            if (openOnType(kNullTypeName, defaults).empty()) {
                static std::atomic<bool> logged {false};
                if (!logged.exchange(true))
                    Logger::writeToLog("Audio: " + result + "; playing silently on the null device");
                // openOnType() cleared the last error when it succeeded, so the real device's
                // error is stored again afterwards. The caller gets an empty result, meaning
                // success, while lastError() still tells why there is no sound. currentTypeName_
                // is unchanged, so the next open tries the real type again.
                setLastError(result);
                result.clear();
            } else {
                // The failed silent device left its own error behind; the first one is put back
                // because it names the actual cause.
                setLastError(result);
            }
        }
    }
    sendChangeMessage();
    return result;
}

// Tries a setup on a separate device and closes it again, leaving device_ and the last error
// alone. It is called after openStream() has failed, when the manager holds no open device that
// could compete for the hardware.
bool AudioDeviceManager::outputOpens(const AudioDeviceSetup& setup)
{
    AudioIODeviceType* type = findType(currentTypeName_);
    if (type == nullptr)
        return false;
    std::unique_ptr<AudioIODevice> probe = type->createDevice();
    SilentCallback silent;
    std::string ignored;
    const bool opened = probe && probe->open(setup, &silent, ignored);
    if (probe)
        probe->close();
    return opened;
}

std::string AudioDeviceManager::openStream(const AudioDeviceSetup& setup)
{
    closeDevice();
    // The setup is recorded before the attempt, so it stays the current one even if opening fails.
    currentSetup_ = setup;
    if (findType(currentTypeName_) == nullptr) {
        setLastError("no audio backend available");
        return "no audio backend available";
    }
    return openOnType(currentTypeName_, setup);
}

std::string AudioDeviceManager::openOnType(const std::string& typeName, const AudioDeviceSetup& setup)
{
    closeDevice();
    AudioIODeviceType* type = findType(typeName);
    std::unique_ptr<AudioIODevice> device = type != nullptr ? type->createDevice() : nullptr;
    if (!device) {
        setLastError("could not open the audio device");
        return "could not open the audio device";
    }
    // The handler is attached before open(), so a change reported while opening is not lost.
    device->onStreamChanged = [this](const AudioStreamInfo& info, const std::string& error) {
        streamChanged(info, error);
    };
    std::string error;
    if (device->open(setup, streamCallback_.get(), error)) {
        device_ = std::move(device);
        // The lock is taken only after open() has returned, because streamChanged() needs the same
        // mutex.
        std::lock_guard lock(mutex_);
        currentInfo_ = device_->streamInfo();
        lastError_.clear();
        return {};
    }
    device.reset();
    if (error.empty())
        error = "could not open the audio device";
    setLastError(error);
    return error;
}

void AudioDeviceManager::closeDevice()
{
    // close() runs without the lock, so a streamChanged() call arriving meanwhile can finish. The
    // info is cleared last, which also discards whatever such a call stored.
    if (device_) {
        device_->close();
        device_.reset();
    }
    std::lock_guard lock(mutex_);
    currentInfo_.reset();
}

std::optional<AudioStreamInfo> AudioDeviceManager::currentStreamInfo() const
{
    std::lock_guard lock(mutex_);
    return currentInfo_;
}

std::string AudioDeviceManager::lastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

// An empty error means the stream goes on with new parameters, and a non-empty one means it has
// ended. The lock is released before the callbacks are told, so they can call currentStreamInfo()
// or lastError().
void AudioDeviceManager::streamChanged(const AudioStreamInfo& info, const std::string& error)
{
    {
        std::lock_guard lock(mutex_);
        if (error.empty()) {
            currentInfo_ = info;
        } else {
            currentInfo_.reset();
            lastError_ = error;
        }
    }
    if (!error.empty())
        streamCallback_->errorOccurred(error);
    sendChangeMessage();
}

void AudioDeviceManager::addCallback(AudioIODeviceCallback* callback)
{
    if (callback != nullptr)
        streamCallback_->add(callback);
}

void AudioDeviceManager::removeCallback(AudioIODeviceCallback* callback)
{
    if (callback != nullptr)
        streamCallback_->remove(callback);
}

// Enabling an open input or disabling a closed one does nothing, and neither that nor a failed
// open sends a change message.
void AudioDeviceManager::enableMidiInput(const std::string& name, bool enabled)
{
    if (enabled) {
        if (midiInputs_.count(name) != 0)
            return;
        std::unique_ptr<MidiInputDevice> device = openMidiInput(midiPorts_, name, midiRouter_.get());
        if (!device)
            return;
        device->start();
        midiInputs_.emplace(name, std::move(device));
    } else if (midiInputs_.erase(name) == 0) {
        return;
    }
    sendChangeMessage();
}

void AudioDeviceManager::selectMidiOutput(const std::string& name)
{
    // The name is stored only when a port has opened, so selecting a port again after a failure
    // makes a new attempt.
    if (name == midiOutputName_ && (name.empty() || midiOutput_))
        return;
    // The old output is closed before the new one is tried, so a failed selection leaves no
    // output; the change message is sent in that case too.
    midiOutput_.reset();
    midiOutputName_.clear();
    if (!name.empty()) {
        midiOutput_ = openMidiOutput(midiPorts_, name);
        if (midiOutput_)
            midiOutputName_ = name;
    }
    sendChangeMessage();
}

} // namespace pelorin
