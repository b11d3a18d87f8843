#include "pelorin/core/InputStream.h"

#include <algorithm>

namespace pelorin {

namespace {
// Small enough for the stack, large enough that skipping costs few reads.
constexpr std::size_t kSkipBufferSize = 4096;
} // namespace

void InputStream::skip(std::int64_t count)
{
    unsigned char scratch[kSkipBufferSize];
    while (count > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(count, kSkipBufferSize));
        const std::size_t got = read(scratch, wanted);
        if (got == 0)
            return;
        count -= static_cast<std::int64_t>(got);
    }
}

} // namespace pelorin
