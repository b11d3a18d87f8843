#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/Json.h"
#include "pelorin/graphics/Rectangle.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <string>

namespace lirvo::test {

template <typename T>
pelorin::Var boxOf(const pelorin::Rectangle<T>& r)
{
    pelorin::Var box = pelorin::Var::array();
    for (const T v : {r.x, r.y, r.width, r.height})
        box.append(static_cast<double>(v));
    return box;
}

// Runs the python models of the layouts (layout_models.py) over what a test laid out: empty when they
// agree, else their report.
inline std::string disagreementWithLayoutModels(const pelorin::Var& data)
{
    lirvo::testing::ScratchFolder folder;
    const pelorin::File file = folder.write("layouts.json", pelorin::toJson(data));
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), LIRVO_LAYOUT_MODELS, file.getPath()});
    return result.exitCode == 0 ? std::string() : result.out + result.err;
}

} // namespace lirvo::test
