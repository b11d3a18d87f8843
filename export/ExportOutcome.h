#pragma once

namespace lirvo {

// How an export ended. The message that comes with it is empty when it finished and otherwise the text the
// user reads, so the outcome never has to be read back out of the (translated) words.
enum class ExportOutcome { finished, cancelled, failed };

} // namespace lirvo
