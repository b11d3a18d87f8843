#include "ui/dialogs/SequenceSettingsDialog.h"

namespace lirvo {

namespace {
int requests = 0; // message thread only
} // namespace

void showSequenceSettings(Editor&, pelorin::Component*)
{
    ++requests;
}

int sequenceSettingsRequests()
{
    return requests;
}

} // namespace lirvo
