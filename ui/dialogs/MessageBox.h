#pragma once

#include <string>

namespace pelorin {
class Component;
}

namespace lirvo {

// An information box with one "OK" button over the parent's window. Returns at once; the box deletes
// itself once dismissed.
void showMessage(pelorin::Component* parent, const std::string& title, const std::string& message);

} // namespace lirvo
