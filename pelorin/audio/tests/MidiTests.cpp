/*
 * Checks the MIDI side of the audio code: cutting bytes into messages, naming devices, and the
 * manager's opening and routing of ports. The manager tests replace the system's ports with
 * scripted ones that share one PortBoard, through which a test sets the device names, makes
 * opening fail and pushes bytes into opened inputs. Bytes pushed into a handler pass through the
 * manager's router to the collectors, which note the source and length. The audio type list is
 * left empty, so opening a device there only applies the MIDI settings.
 */
#include "pelorin/audio/AudioDeviceManager.h"
#include "pelorin/audio/MidiDevices.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Var.h"

#include <gmock/gmock.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// One parser takes all the packed values, so state left by one message can affect the next. The
// status is in the lowest byte: 0x643C90 is read as 90, 3C, 64.
std::vector<Bytes> parsePacked(const std::vector<std::uint32_t>& packed)
{
    MidiParser parser;
    std::vector<Bytes> messages;
    for (const std::uint32_t p : packed)
        parser.feedShortMessage(p, [&](const std::uint8_t* b, std::size_t n) { messages.emplace_back(b, b + n); });
    return messages;
}

TEST(MidiParserTest, PackedShortMessages)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> packed;
        std::vector<Bytes> expected;
    };
    // Timing clock and time code are dropped, but start is passed on. Time code still has to
    // consume its data byte, and the note after it must come out whole.
    const Case cases[] = {
        {"note on", {0x643C90}, {{0x90, 0x3C, 0x64}}},
        {"program change", {0x05C0}, {{0xC0, 0x05}}},
        {"tune request", {0xF6}, {{0xF6}}},
        {"timing clock dropped", {0xF8}, {}},
        {"start", {0xFA}, {{0xFA}}},
        {"time code dropped, no running status", {0x23F1}, {}},
        {"time code then a note", {0x23F1, 0x643C90}, {{0x90, 0x3C, 0x64}}},
        {"song position", {0x0201F2}, {{0xF2, 0x01, 0x02}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePacked(c.packed), c.expected);
    }
}

TEST(MidiParserTest, RunningStatusRealTimeAndSysexInAByteStream)
{
    MidiParser parser;
    std::vector<Bytes> messages;
    // FA arrives inside the first note and is delivered at once, before 64 completes that note. 3E
    // 40 then reuses the status 90. The sysex is swallowed and ends the running status, so the
    // lone 10 is dropped, and the F1 without data gives way to the next 90.
    const Bytes stream = {0x90, 0x3C, 0xFA, 0x64, 0x3E, 0x40, 0xF0, 0x01, 0x02, 0xF7, 0x10, 0xF1, 0x90, 0x40, 0x41};
    for (const std::uint8_t b : stream)
        parser.feed(b, [&](const std::uint8_t* p, std::size_t n) { messages.emplace_back(p, p + n); });
    EXPECT_THAT(messages, ElementsAre(Bytes {0xFA}, Bytes {0x90, 0x3C, 0x64}, Bytes {0x90, 0x3E, 0x40},
                                      Bytes {0x90, 0x40, 0x41}));
}

TEST(MidiNamesTest, RepeatedNamesAreNumbered)
{
    const std::vector<MidiDeviceInfo> names = uniqueMidiNames({"Keys", "Pads", "Keys", "Keys"});
    // The first of the equal names stays as it is and counting starts at 2. The identifier keeps
    // the plain name, so it does not tell the repeats apart.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].name, "Keys");
    EXPECT_EQ(names[2].name, "Keys #2");
    EXPECT_EQ(names[3].name, "Keys #3");
    EXPECT_EQ(names[3].identifier, "Keys");
}

// Ports over a fixed list of names; opened inputs are reachable to push bytes through.
struct PortBoard {
    // The doubled "Keys" makes the unique names "Keys", "Keys #2" and "Drums", at indices 0 to 2.
    std::vector<std::string> names {"Keys", "Keys", "Drums"};
    std::vector<int> openedInputs;
    // Grows in step with openedInputs, so a handler's place is the order of opening and not the
    // device index. Closing a port does not remove its entry.
    std::vector<MidiInputPort::ByteHandler> handlers;
    std::vector<Bytes> sent;
    bool failOpen = false;
};

class ScriptedInput final : public MidiInputPort {
public:
    explicit ScriptedInput(PortBoard& board) : board_(board) {}
    std::vector<std::string> deviceNames() override { return board_.names; }
    bool open(int index, ByteHandler handler) override
    {
        // A refused opening leaves no trace on the board, so the recorded indices are successful
        // openings only.
        if (board_.failOpen)
            return false;
        board_.openedInputs.push_back(index);
        board_.handlers.push_back(std::move(handler));
        name_ = board_.names[static_cast<std::size_t>(index)];
        return true;
    }
    void close() override { name_.reset(); }
    std::optional<std::string> openedName() const override { return name_; }

private:
    PortBoard& board_;
    std::optional<std::string> name_;
};

class ScriptedOutput final : public MidiOutputPort {
public:
    explicit ScriptedOutput(PortBoard& board) : board_(board) {}
    std::vector<std::string> deviceNames() override { return board_.names; }
    bool open(int) override { return !board_.failOpen; }
    void close() override {}
    std::optional<std::string> openedName() const override { return std::nullopt; }
    bool send(const std::uint8_t* bytes, std::size_t count) override
    {
        board_.sent.emplace_back(bytes, bytes + count);
        return true;
    }

private:
    PortBoard& board_;
};

struct Collector final : MidiInputCallback {
    void midiMessageReceived(MidiInputDevice& source, const MidiMessage& message) override
    {
        received.push_back(source.name() + ":" + std::to_string(message.length()));
    }
    std::vector<std::string> received;
};

// The ports keep a reference to the board, which is declared before the manager so that it is
// destroyed after it.
class MidiManagerTest : public ::testing::Test {
protected:
    MidiManagerTest()
        : manager([] { return AudioDeviceManager::DeviceTypes(); },
                  MidiPortFactory {[this] { return std::unique_ptr<MidiInputPort>(std::make_unique<ScriptedInput>(board)); },
                                   [this] { return std::unique_ptr<MidiOutputPort>(std::make_unique<ScriptedOutput>(board)); }})
    {
        MessageLoop::instance().setMessageThread();
    }
    ~MidiManagerTest() override
    {
        // The body of a destructor runs before the members are destroyed, so what is still queued
        // is handled while the manager exists.
        while (MessageLoop::instance().drain() != 0) {
        }
    }

    PortBoard board;
    AudioDeviceManager manager;
};

TEST_F(MidiManagerTest, InputsOpenByUniqueNameAndReachTheRouter)
{
    Collector all;
    Collector drumsOnly;
    manager.midiRouter().addReceiver("", &all);
    manager.midiRouter().addReceiver("Drums", &drumsOnly);
    // An empty list of inputs in the settings means that none are opened, which leaves the board
    // clear for the calls below.
    const Var settings = Var::makeObject({{"midiInputs", Var::array()}});
    manager.openDevice(0, 2, &settings, false, nullptr);
    EXPECT_TRUE(board.openedInputs.empty());

    manager.enableMidiInput("Keys #2", true);
    manager.enableMidiInput("Keys #2", true);
    manager.enableMidiInput("Drums", true);
    manager.enableMidiInput("Nothing", true);
    // Enabling "Keys #2" twice opens it once, and a name not in the list opens nothing. Index 1 is
    // the second "Keys" and 2 is "Drums".
    EXPECT_THAT(board.openedInputs, ElementsAre(1, 2));
    EXPECT_TRUE(manager.isMidiInputEnabled("Keys #2"));
    EXPECT_FALSE(manager.isMidiInputEnabled("Nothing"));

    const std::uint8_t note[] = {0x90, 0x3C, 0x64};
    // The first handler belongs to "Keys #2" and the second to "Drums", by order of opening. The
    // different lengths, 3 and 2, tell the messages apart in the collectors.
    board.handlers[0](note, 3);
    board.handlers[1](note, 2);
    EXPECT_THAT(all.received, ElementsAre("Keys #2:3", "Drums:2"));
    EXPECT_THAT(drumsOnly.received, ElementsAre("Drums:2"));
    manager.enableMidiInput("Drums", false);
    EXPECT_FALSE(manager.isMidiInputEnabled("Drums"));
}

TEST_F(MidiManagerTest, InputsFromSettingsAndAFailedStartKeepsTheEntry)
{
    board.failOpen = true;
    const Var settings = Var::makeObject({{"midiInputs", Var::array()}, {"midiOutput", "Drums"}});
    Var inputs = Var::array();
    inputs.append("Keys");
    inputs.append("Keys #2");
    Var withInputs = Var::makeObject({{"midiInputs", inputs}});
    manager.openDevice(0, 2, &withInputs, false, nullptr);
    // Both inputs count as enabled although neither port could be opened: the entry records the
    // wish, not the success.
    EXPECT_TRUE(manager.isMidiInputEnabled("Keys"));
    EXPECT_TRUE(manager.isMidiInputEnabled("Keys #2"));
    // The output could not open: none, and selecting it again tries again.
    manager.openDevice(0, 2, &settings, false, nullptr);
    EXPECT_EQ(manager.midiOutput(), nullptr);
    EXPECT_EQ(manager.midiOutputName(), "");
    board.failOpen = false;
    // Opening works again from here, so selecting the same name must make a new attempt and not be
    // taken for the current choice.
    manager.selectMidiOutput("Drums");
    ASSERT_NE(manager.midiOutput(), nullptr);
    EXPECT_EQ(manager.midiOutputName(), "Drums");
    const std::uint8_t note[] = {0x90, 0x3C, 0x64};
    EXPECT_TRUE(manager.midiOutput()->send(note, 3));
    manager.selectMidiOutput("");
    EXPECT_EQ(manager.midiOutput(), nullptr);
}

TEST(SystemMidiTest, ListsAreEmptyWithoutASequencer)
{
    // With a sequencer present the lists would depend on the machine, so the test only runs where
    // there is none. Opening by name must then give a null pointer.
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has a sequencer";
    EXPECT_TRUE(listMidiInputs(MidiPortFactory::system()).empty());
    EXPECT_TRUE(listMidiOutputs(MidiPortFactory::system()).empty());
    EXPECT_EQ(openMidiOutput(MidiPortFactory::system(), "Midi Through Port-0"), nullptr);
}

} // namespace
} // namespace pelorin
