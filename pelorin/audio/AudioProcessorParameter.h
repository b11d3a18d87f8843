#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

class AudioProcessor;

// One setting of an audio processor: an id, a name, a unit label and a value held as a normalised number in
// [0, 1]. Subclasses map the normalised value to plain values and texts.
class AudioProcessorParameter {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void parameterValueChanged(AudioProcessorParameter& parameter, float newValue) = 0;
    };

    // The size of the fixed listener table: notification never allocates or locks.
    static constexpr std::size_t kMaxListeners = 32;

    AudioProcessorParameter(std::string id, std::string name, std::string label);
    virtual ~AudioProcessorParameter();

    AudioProcessorParameter(const AudioProcessorParameter&) = delete;
    AudioProcessorParameter& operator=(const AudioProcessorParameter&) = delete;

    virtual float getDefaultValue() const = 0;
    virtual int getNumSteps() const { return 0; }
    virtual bool isDiscrete() const { return getNumSteps() >= 2; }
    virtual bool isBoolean() const { return false; }
    // maximumLength > 0 cuts the text to that many bytes.
    virtual std::string getText(float normalisedValue, int maximumLength) const = 0;
    virtual std::optional<float> getValueForText(std::string_view text) const = 0;
    // getText at every step when there are 2 to 512 steps, else empty.
    virtual std::vector<std::string> getAllValueStrings() const;
    virtual float getMinimum() const { return 0.0f; }
    virtual float getMaximum() const { return 1.0f; }
    virtual float fromNormalised(float normalisedValue) const { return normalisedValue; }
    virtual float toNormalised(float plainValue) const { return plainValue; }

    const std::string& getId() const { return id_; }
    const std::string& getName() const { return name_; }
    const std::string& getLabel() const { return label_; }
    std::int32_t getIdHash() const { return idHash_; }
    // -1 and null until a processor registers the parameter.
    std::int32_t getIndex() const { return index_; }
    AudioProcessor* getProcessor() const { return processor_; }

    float getValue() const { return value_.load(std::memory_order_relaxed); }
    // Clamps to [0, 1] and informs the parameter's listeners, never the host; a NaN changes nothing.
    void setValue(float normalisedValue);
    // As setValue, then tells the owning processor's host listener.
    void setValueNotifying(float normalisedValue);

    // False when the table is full. Listeners are called on the thread that changes the value.
    bool addListener(Listener& listener);
    // Waits for notifications in progress to finish, so it must not be called from inside one.
    void removeListener(Listener& listener);

    // The 31-bit FNV-1a hash of the id's bytes.
    static std::int32_t hashId(std::string_view id);

private:
    friend class AudioProcessor;

    std::string id_;
    std::string name_;
    std::string label_;
    std::int32_t idHash_;
    std::int32_t index_ = -1;
    AudioProcessor* processor_ = nullptr;
    std::atomic<float> value_{0.0f};
    std::array<std::atomic<Listener*>, kMaxListeners> listeners_{};
    std::atomic<int> numListeners_{0};
    std::atomic<int> notificationsInProgress_{0};
};

} // namespace pelorin
