/*
 * Saves a processor's parameter values to a byte block and restores them from one. Writing appends
 * the fields in a fixed order, and reading walks them in the same order, so the two functions must
 * change together. Reading has two phases: entries are first parsed into a list of pending values,
 * and parameters are touched only once the block has been read through the extra bytes.
 */
#include "pelorin/audio/ProcessorState.h"

#include "pelorin/audio/AudioProcessor.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

namespace pelorin {

namespace {

constexpr char kMagic[4] = {'P', 'L', 'M', 'S'};
// readState accepts exactly this number, so raising it makes blocks written earlier unreadable.
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 12; // magic, version, count

// Shifting rather than copying memory fixes the byte order on every machine: 0x01020304 is written
// as 04 03 02 01.
void appendUint32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads forward through the block; every read first checks that enough bytes remain.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t remaining() const { return size_ - position_; }
    // Makes no check of its own: count must not exceed remaining(), or the subtraction there would
    // wrap around.
    void skip(std::size_t count) { position_ += count; }

    bool readUint32(std::uint32_t& value)
    {
        if (remaining() < 4)
            return false;
        value = 0;
        // Goes from the last byte to the first, so that the byte stored first ends up lowest.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | data_[position_ + static_cast<std::size_t>(i)];
        position_ += 4;
        return true;
    }

    bool readBytes(std::size_t count, const std::uint8_t*& bytes)
    {
        // Compared with what remains rather than by adding to position_, so a huge count cannot
        // overflow. The returned pointer refers into the caller's block and lives only as long as
        // it.
        if (remaining() < count)
            return false;
        bytes = data_ + position_;
        position_ += count;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

} // namespace

// A single parameter "gain" with no extra bytes takes 12 bytes of header, 4 + 4 + 4 for the entry
// and 4 for the extra length: 28 in all.
std::vector<std::uint8_t> writeState(const AudioProcessor& processor, const std::vector<std::uint8_t>& extra)
{
    const auto& parameters = processor.getParameters();
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    appendUint32(out, kVersion);
    appendUint32(out, static_cast<std::uint32_t>(parameters.size()));
    for (const AudioProcessorParameter* parameter : parameters) {
        const std::string& id = parameter->getId();
        appendUint32(out, static_cast<std::uint32_t>(id.size()));
        out.insert(out.end(), id.begin(), id.end());
        // The float's bits are stored unchanged, so no precision is lost as it would be through
        // rounded text.
        appendUint32(out, std::bit_cast<std::uint32_t>(parameter->getValue()));
    }
    appendUint32(out, static_cast<std::uint32_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

bool readState(AudioProcessor& processor, const void* data, std::size_t size, std::vector<std::uint8_t>* extra)
{
    if (size < kHeaderSize || data == nullptr)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return false;
    Reader reader(bytes, size);
    reader.skip(sizeof kMagic);
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    // The results can be ignored because the kHeaderSize test has already ensured these bytes
    // exist.
    reader.readUint32(version);
    reader.readUint32(count);
    // Every entry takes at least 8 bytes, so a count beyond the size cannot be genuine.
    if (version != kVersion || size < count)
        return false;

    std::vector<std::pair<AudioProcessorParameter*, float>> pending;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t idLength = 0;
        const std::uint8_t* idBytes = nullptr;
        std::uint32_t valueBits = 0;
        if (!reader.readUint32(idLength) || !reader.readBytes(idLength, idBytes) || !reader.readUint32(valueBits))
            return false;
        const std::string_view id(reinterpret_cast<const char*>(idBytes), idLength);
        // An id the processor does not know is skipped, but its bytes have been consumed, so the
        // next entry still starts in the right place.
        if (AudioProcessorParameter* parameter = processor.getParameter(id))
            pending.emplace_back(parameter, std::bit_cast<float>(valueBits));
    }
    std::uint32_t extraLength = 0;
    const std::uint8_t* extraBytes = nullptr;
    if (!reader.readUint32(extraLength) || !reader.readBytes(extraLength, extraBytes))
        return false;

    // The reset must come before the saved values, or it would wipe them out. If an id occurs
    // twice in the block, the later entry is applied last.
    for (AudioProcessorParameter* parameter : processor.getParameters())
        parameter->setValue(parameter->getDefaultValue());
    for (const auto& [parameter, value] : pending)
        parameter->setValue(value);
    if (extra != nullptr)
        extra->assign(extraBytes, extraBytes + extraLength);
    return true;
}

} // namespace pelorin
