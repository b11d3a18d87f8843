/*
 * Passes title and message to the toolkit's information alert as given; only the button's text is
 * translated here.
 */
#include "ui/dialogs/MessageBox.h"

#include "model/io/Translate.h"
#include "pelorin/widgets/AlertWindow.h"

namespace lirvo {

void showMessage(pelorin::Component* parent, const std::string& title, const std::string& message)
{
    pelorin::AlertWindow::showMessageBox(pelorin::AlertWindow::InfoIcon, title, message, tr(std::string_view("OK")),
                                         parent, nullptr);
}

} // namespace lirvo
