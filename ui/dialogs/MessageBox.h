#pragma once

// The information box lives with the dialog frame; this header stays for the panels that include it.
#include "ui/dialogs/DialogFrame.h"
