#pragma once

namespace lirvo {

// Deletes the single About window when it is open.
void closeAboutWindow();

} // namespace lirvo
