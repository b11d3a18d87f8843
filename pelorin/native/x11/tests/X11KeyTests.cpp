/*
 * Walks a table of keysyms through the two lookups in turn and compares the resulting text, then
 * repeats one lookup with a modifier held; it uses no fixture and opens no window.
 */
#include "pelorin/gui/KeyPress.h"
#include "pelorin/platform/x11/X11View.h"

#include <gtest/gtest.h>

using namespace pelorin;

namespace {

// X keysyms by number (their header is the platform layer's alone), through the view's id table and the
// toolkit's key table, to the description a shortcut would print.
TEST(X11Keys, KeysymsReachTheToolkitsKeys)
{
    struct Case {
        unsigned long keysym;
        const char* description;
    };
    // Several keysyms may end at one key: 0x61 and 0x41 both give "A", 0xFF0D and 0xFF8D both
    // "return". An empty description expects no text at all, as for 0xFFCA, the keysym just past
    // F12's 0xFFC9.
    const Case cases[] = {
        {0xFF54, "down"},      {0xFF51, "left"},     {0xFF53, "right"},  {0xFF52, "up"},     {0xFF1B, "escape"},
        {0xFF09, "tab"},       {0xFE20, "tab"},      {0xFF08, "backspace"}, {0xFF0D, "return"}, {0xFF8D, "return"},
        {0x20, "space"},       {0xFF63, "insert"},   {0xFFFF, "delete"}, {0xFF50, "home"},   {0xFF57, "end"},
        {0xFF55, "page up"},   {0xFF56, "page down"}, {0x2D, "-"},       {0x2B, "+"},        {0x3D, "="},
        {0x2C, ","},           {0x2E, "."},          {0x3B, ";"},        {0x2F, "/"},        {0x5C, "\\"},
        {0x27, "'"},           {0x5B, "["},          {0x5D, "]"},        {0x60, "`"},        {0x30, "0"},
        {0x39, "9"},           {0xFFB0, "0"},        {0x61, "A"},        {0x7A, "Z"},        {0x41, "A"},
        {0xFFBE, "F1"},        {0xFFC9, "F12"},      {0xFFCA, ""},       {0xFFE1, ""},       {0xE9, ""},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the hex keysym
    // in the message tells which row failed.
    for (const Case& c : cases) {
        const int id = x11::nativeKeyIdForKeysym(c.keysym);
        EXPECT_EQ(KeyPress::fromNativeKey(id, {}).getTextDescription(), c.description) << std::hex << c.keysym;
    }
    // The loop passes no modifiers, so 0x7A gives plain "Z" there; here the same keysym must gain
    // the "ctrl + " prefix from the modifier state alone.
    ModifierState ctrl;
    ctrl.ctrl = true;
    EXPECT_EQ(KeyPress::fromNativeKey(x11::nativeKeyIdForKeysym(0x7A), ctrl).getTextDescription(), "ctrl + Z")
        << "Ctrl is the command key";
}

} // namespace
