#pragma once

namespace pelorin {

// How a widget whose value is set in code tells its clients.
enum NotificationType : int {
    dontSendNotification = 0,
    sendNotification = 1,
    sendNotificationSync = 2,
    // Posted to the message loop and delivered only if the widget still exists then.
    sendNotificationAsync = 3,
};

} // namespace pelorin
