/*
 * Feeds a table of codes to errorText and compares each returned string exactly with the expected
 * one.
 */
#include "pelorin/platform/egl/EglContext.h"

#include <gtest/gtest.h>

namespace {

TEST(EglErrorText, NamesTheCodesEglDefinesAndShowsOthersAsValues)
{
    // 0x2FFF and 0x300F sit just outside the named range, 0x3000 to 0x300E; 0 shows the padding to
    // four digits.
    const struct {
        unsigned long code;
        const char* text;
    } cases[] = {
        {0x3000, "EGL_SUCCESS 0x3000"},       {0x3001, "EGL_NOT_INITIALIZED 0x3001"},
        {0x3008, "EGL_BAD_DISPLAY 0x3008"},   {0x300E, "EGL_CONTEXT_LOST 0x300E"},
        {0x300F, "0x300F"},                   {0x2FFF, "0x2FFF"},
        {0, "0x0000"},                        {0xFFFFFFFFul, "0xFFFFFFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelorin::egl::errorText(c.code), c.text) << std::hex << c.code;
}

} // namespace
