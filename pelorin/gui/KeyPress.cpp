#include "pelorin/gui/KeyPress.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace pelorin {

ModifierState ModifierState::fromKeys(ModifierKeys keys)
{
    ModifierState s;
    s.shift = keys.isShiftDown();
    s.ctrl = keys.isCtrlDown();
    s.alt = keys.isAltDown();
    s.cmd = keys.isCommandDown() || keys.isCtrlDown();
    return s;
}

int ModifierState::toFlags() const
{
    return (shift ? ModifierKeys::shiftModifier : 0) | (ctrl ? ModifierKeys::ctrlModifier : 0)
           | (alt ? ModifierKeys::altModifier : 0) | (cmd || ctrl ? ModifierKeys::commandModifier : 0)
           | (meta ? ModifierKeys::metaModifier : 0);
}

namespace {

constexpr int ctrlAndCommand = ModifierKeys::ctrlModifier | ModifierKeys::commandModifier;

// The Ctrl key is the command key here: a key press made from any source carries both or neither.
int joinCtrlAndCommand(int flags) { return (flags & ctrlAndCommand) != 0 ? flags | ctrlAndCommand : flags; }

struct NamedKey {
    int code;
    std::string_view text;
};

// Indexed by native key id - 1: the view numbers these keys 1 to 15.
constexpr std::array<NamedKey, 15> namedKeysByNativeId {{
    {KeyPress::downKey, "down"},
    {KeyPress::leftKey, "left"},
    {KeyPress::rightKey, "right"},
    {KeyPress::upKey, "up"},
    {KeyPress::escapeKey, "escape"},
    {KeyPress::tabKey, "tab"},
    {KeyPress::backspaceKey, "backspace"},
    {KeyPress::returnKey, "return"},
    {KeyPress::spaceKey, "space"},
    {KeyPress::insertKey, "insert"},
    {KeyPress::deleteKey, "delete"},
    {KeyPress::homeKey, "home"},
    {KeyPress::endKey, "end"},
    {KeyPress::pageUpKey, "page up"},
    {KeyPress::pageDownKey, "page down"},
}};

// Native ids 16 to 27, in the view's order.
constexpr std::array<int, 12> punctuationByNativeId {'-', '+', '=', ',', '.', ';', '/', '\\', '\'', '[', ']', '`'};

constexpr int firstPunctuationId = 16, firstDigitId = 28, firstLetterId = 38, firstFunctionKeyId = 64;

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
int asciiUpper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// ASCII folding only, so a Turkish locale reads "SHIFT" and "INSERT" like any other.
std::string lowerCopy(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

int modifierOfWord(std::string_view word)
{
    if (word == "shift")
        return ModifierKeys::shiftModifier;
    if (word == "ctrl" || word == "control")
        return ModifierKeys::ctrlModifier;
    if (word == "alt" || word == "option")
        return ModifierKeys::altModifier;
    if (word == "cmd" || word == "command")
        return ModifierKeys::commandModifier;
    return 0;
}

// "f5" → F5's code; 0 for anything else, including numbers out of range or too large for an int.
int functionKeyOfWord(std::string_view word)
{
    if (word.size() < 2 || word[0] != 'f')
        return 0;
    const std::string_view digits = word.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || n < 1 || n > KeyPress::numFunctionKeys)
        return 0;
    return KeyPress::F1Key - 1 + n;
}

int namedKeyOfWord(std::string_view word)
{
    for (const NamedKey& k : namedKeysByNativeId)
        if (k.text == word)
            return k.code;
    return 0;
}

std::vector<int>& pressedKeys()
{
    static std::vector<int> keys;
    return keys;
}

} // namespace

KeyPress KeyPress::fromNativeKey(int nativeKeyId, ModifierState modifiers)
{
    int code = 0;
    if (nativeKeyId >= 1 && nativeKeyId < firstPunctuationId)
        code = namedKeysByNativeId[std::size_t(nativeKeyId - 1)].code;
    else if (nativeKeyId >= firstPunctuationId && nativeKeyId < firstDigitId)
        code = punctuationByNativeId[std::size_t(nativeKeyId - firstPunctuationId)];
    else if (nativeKeyId >= firstDigitId && nativeKeyId < firstLetterId)
        code = '0' + nativeKeyId - firstDigitId;
    else if (nativeKeyId >= firstLetterId && nativeKeyId < firstFunctionKeyId)
        code = 'A' + nativeKeyId - firstLetterId;
    else if (nativeKeyId >= firstFunctionKeyId && nativeKeyId <= lastNativeKeyId)
        code = F1Key + nativeKeyId - firstFunctionKeyId;
    if (code == 0)
        return {};
    return KeyPress(code, ModifierKeys(joinCtrlAndCommand(modifiers.toFlags())));
}

KeyPress KeyPress::fromDescription(std::string_view description)
{
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        const std::size_t plus = description.find('+', start);
        tokens.push_back(trimmed(description.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    // "ctrl + +" and "+" alone name the plus key.
    if (tokens.size() >= 2 && tokens.back().empty())
        tokens.back() = "+";

    int code = 0, modifiers = 0;
    for (const std::string_view token : tokens) {
        const std::string word = lowerCopy(token);
        if (const int flag = modifierOfWord(word)) {
            modifiers |= flag;
        } else if (word.size() >= 2 && word[0] == 'f' && word.find_first_not_of("0123456789", 1) == std::string::npos) {
            if (const int f = functionKeyOfWord(word))
                code = f;
        } else if (const int named = namedKeyOfWord(word)) {
            code = named;
        } else if (token.size() == 1 && static_cast<unsigned char>(token[0]) < 0x80 && code == 0) {
            code = asciiUpper(token[0]);
        }
    }
    return KeyPress(asciiUpper(code), ModifierKeys(joinCtrlAndCommand(modifiers)));
}

std::string KeyPress::getTextDescription() const
{
    if (keyCode_ == 0)
        return {};
    std::string text;
    // Command is Ctrl on this platform (every Ctrl press carries both flags): the key says what to press.
    if (modifiers_.isCommandDown() || modifiers_.isCtrlDown())
        text += "ctrl + ";
    if (modifiers_.isAltDown())
        text += "alt + ";
    if (modifiers_.isShiftDown())
        text += "shift + ";

    for (const NamedKey& k : namedKeysByNativeId)
        if (k.code == keyCode_)
            return text += k.text;
    // Appended one at a time: g++ 12 warns falsely about a temporary "F" + number.
    if (keyCode_ >= F1Key && keyCode_ < F1Key + numFunctionKeys) {
        text += 'F';
        text += std::to_string(keyCode_ - F1Key + 1);
    } else if (keyCode_ >= 1 && keyCode_ <= 127) {
        text += char(keyCode_);
    } else {
        text += '#';
        text += std::to_string(keyCode_);
    }
    return text;
}

void KeyPress::recordKeyState(int keyCode, bool isDown)
{
    keyCode = asciiUpper(keyCode);
    auto& keys = pressedKeys();
    const auto it = std::find(keys.begin(), keys.end(), keyCode);
    if (isDown && it == keys.end())
        keys.push_back(keyCode);
    else if (!isDown && it != keys.end())
        keys.erase(it);
}

void KeyPress::clearKeyStates() { pressedKeys().clear(); }

bool KeyPress::isKeyCurrentlyDown(int keyCode)
{
    const auto& keys = pressedKeys();
    return std::find(keys.begin(), keys.end(), asciiUpper(keyCode)) != keys.end();
}

} // namespace pelorin
