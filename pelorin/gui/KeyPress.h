#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin {

// The modifier flags of mouse and key events. Command is set whenever Ctrl is held, so code that tests
// command also answers Ctrl.
class ModifierKeys {
public:
    static constexpr int shiftModifier = 1;
    static constexpr int ctrlModifier = 2;
    static constexpr int altModifier = 4;
    static constexpr int commandModifier = 8;
    static constexpr int metaModifier = 16;
    static constexpr int leftButtonModifier = 0x20;
    static constexpr int rightButtonModifier = 0x40;
    static constexpr int middleButtonModifier = 0x80;
    static constexpr int allMouseButtonModifiers = 0xE0;

    constexpr ModifierKeys() = default;
    constexpr explicit ModifierKeys(int flags) : flags_(flags) {}

    constexpr int getRawFlags() const { return flags_; }
    constexpr bool isShiftDown() const { return (flags_ & shiftModifier) != 0; }
    constexpr bool isCtrlDown() const { return (flags_ & ctrlModifier) != 0; }
    constexpr bool isAltDown() const { return (flags_ & altModifier) != 0; }
    constexpr bool isCommandDown() const { return (flags_ & commandModifier) != 0; }
    constexpr bool isAnyMouseButtonDown() const { return (flags_ & allMouseButtonModifiers) != 0; }
    constexpr ModifierKeys withoutMouseButtons() const { return ModifierKeys(flags_ & ~allMouseButtonModifiers); }
    friend constexpr bool operator==(ModifierKeys, ModifierKeys) = default;

    // The flags of the latest input event, written by the windows' input dispatch.
    static ModifierKeys currentModifiers;

private:
    int flags_ = 0;
};

// The keyboard's modifier keys at the time of an input event, as a native view reports them.
struct ModifierState {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool meta = false;
    bool cmd = false;

    // Command comes with Ctrl on this platform.
    static ModifierState fromKeys(ModifierKeys keys);
    int toFlags() const;
};

// A key value: key code, modifier flags and the character it types. Descriptions print as "ctrl + shift + Z",
// "shift + space", "page down" or "F5" and also read "cmd" and "command" as Ctrl; the shortcut table stores
// keys this way.
class KeyPress {
public:
    static constexpr int backspaceKey = 0x10008;
    static constexpr int insertKey = 0x10101;
    static constexpr int tabKey = 0x10009;
    static constexpr int returnKey = 0x1000D;
    static constexpr int escapeKey = 0x1001B;
    static constexpr int deleteKey = 0x1007F;
    static constexpr int homeKey = 0x10102;
    static constexpr int endKey = 0x10103;
    static constexpr int pageUpKey = 0x10104;
    static constexpr int pageDownKey = 0x10105;
    static constexpr int leftKey = 0x10106;
    static constexpr int rightKey = 0x10107;
    static constexpr int upKey = 0x10108;
    static constexpr int downKey = 0x10109;
    static constexpr int spaceKey = 32;
    static constexpr int F1Key = 0x10201; // F1 to F12 follow on
    static constexpr int numFunctionKeys = 12;
    // The highest key id a native view reports (F12).
    static constexpr int lastNativeKeyId = 75;

    constexpr KeyPress() = default;
    constexpr KeyPress(int keyCode, ModifierKeys modifiers = {}, int textCharacter = 0)
        : keyCode_(keyCode), modifiers_(modifiers), textCharacter_(textCharacter)
    {
    }

    constexpr int getKeyCode() const { return keyCode_; }
    constexpr ModifierKeys getModifiers() const { return modifiers_; }
    constexpr int getTextCharacter() const { return textCharacter_; }
    constexpr bool isValid() const { return keyCode_ != 0; }
    friend constexpr bool operator==(const KeyPress&, const KeyPress&) = default;

    // The key of a native view's key id (1 to 75); the empty key press for any other id.
    static KeyPress fromNativeKey(int nativeKeyId, ModifierState modifiers);
    // Unknown words are skipped; a text naming no key gives key code 0. Never throws.
    static KeyPress fromDescription(std::string_view description);
    // Empty for key code 0. Meta has no word and is left out.
    std::string getTextDescription() const;

    // The process-wide list of keys held down, in pressing order; letters kept in upper case.
    static void recordKeyState(int keyCode, bool isDown);
    static void clearKeyStates();
    static bool isKeyCurrentlyDown(int keyCode);

private:
    int keyCode_ = 0;
    ModifierKeys modifiers_;
    int textCharacter_ = 0;
};

} // namespace pelorin
