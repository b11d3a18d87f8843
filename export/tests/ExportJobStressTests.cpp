#include "testsupport/CodecLibrarySuppressions.h"
#include "export/tests/ExportFixture.h"

#include "model/io/Translate.h"
#include "pelorin/core/Random.h"
#include "pelorin/video/MovieWriter.h"

namespace {

using lirvo::ExportSettings;
using lirvo::testing::ExportTest;

class ExportStress : public ExportTest {};

// Exports of every kind cancelled, restarted and destroyed at random moments: each started export ends
// exactly once with success or "Cancelled", and the job is idle after it.
TEST_F(ExportStress, CancelRestartAndDestroyAtRandomMoments)
{
    const lirvo::Sequence s = flatSequence(96, 54, 25.0, 120, 3);
    auto random = pelorin::Random::fromSeed(49);
    const bool movies = pelorin::isMovieWriterAvailable();
    const std::int32_t formats[] = {6, 7, 8, 3, 0};
    for (int round = 0; round < 40; ++round) {
        const std::int32_t format = formats[random.next() % (movies ? 5 : 3)];
        ExportSettings settings;
        settings.format = format;
        settings.path = folder.file(fmt::format("s{}.{}", round, lirvo::exportFormatExtension(format))).getPath();
        settings.width = 96;
        settings.height = 54;
        settings.endFrame = 120;
        settings.useGpu = false;
        int dones = 0;
        std::string message;
        job->start(s, sequences, settings, {}, [&](lirvo::ExportOutcome, const std::string& m) {
            ++dones;
            message = m;
        });
        const auto wait = std::chrono::microseconds(random.next() % 30000);
        const auto until = std::chrono::steady_clock::now() + wait;
        pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
        switch (random.next() % 3) {
        case 0:
            job->cancel();
            break;
        case 1:
            job = std::make_unique<lirvo::ExportJob>(pool); // the old one waits for its export
            break;
        default:
            break; // runs to the end
        }
        ASSERT_TRUE(pumpUntil([&] { return dones > 0 && !job->isBusy(); })) << "round " << round;
        pump();
        EXPECT_EQ(dones, 1) << "round " << round;
        EXPECT_TRUE(message.empty() || message == lirvo::tr("Cancelled")) << message;
    }
}

} // namespace
