/*
 * Gives dialog tests an editor, a stub desktop and static shortcuts into whichever window is
 * modal. The lookups form a chain: the top modal window is cast to a dialog or an alert, the
 * dialog's content to a form, and a form row's control to the type asked for. Nothing is cached,
 * so a lookup sees the window that is on top at that moment. The input helpers run a button's
 * callback or send keys and close requests through the window's peer.
 */
#pragma once

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/DialogWindow.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/tests/StubDesktop.h"
#include "ui/widgets/FlatButton.h"

#include <string>
#include <vector>

namespace lirvo::test {

// An editor at 30 fps with a stub desktop, and what a test needs to reach the dialog it opened.
class EditingDialogTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        desktop = std::make_unique<lirvo::testing::StubDesktop>();
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the stub goes while the base fixture still stands.
        desktop.reset();
        EditorTest::TearDown();
    }

    // The modal window on top, or null.
    static pelorin::Component* topModal()
    {
        auto& modal = pelorin::ModalComponentManager::getInstance();
        return pelorin::Component::getNumModalComponents() > 0 ? modal.getModalComponent(0) : nullptr;
    }
    static pelorin::DialogWindow* dialog() { return dynamic_cast<pelorin::DialogWindow*>(topModal()); }
    static pelorin::AlertWindow* alert() { return dynamic_cast<pelorin::AlertWindow*>(topModal()); }
    // Null when no dialog is on top or its content is of another type; name Content for a dialog
    // that is not built on Form.
    template <typename Content = Form>
    static Content* content()
    {
        pelorin::DialogWindow* window = dialog();
        return window != nullptr ? dynamic_cast<Content*>(window->getContentComponent()) : nullptr;
    }
    // Null without a form or when the row holds another type of control. A row past the end fails
    // in at() instead.
    template <typename Control>
    static Control* control(int row)
    {
        Form* form = content();
        return form != nullptr ? dynamic_cast<Control*>(form->getRows().at(static_cast<std::size_t>(row)).control) : nullptr;
    }
    static pelorin::TextEditor* field(int row) { return control<pelorin::TextEditor>(row); }
    static pelorin::ToggleButton* toggle(int row) { return control<pelorin::ToggleButton>(row); }
    static pelorin::ComboBox* menu(int row) { return control<pelorin::ComboBox>(row); }
    static std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        for (const Form::Row& row : content()->getRows())
            out.push_back(row.label);
        return out;
    }
    // The box selects by id, so the index, counted from 0, is translated first. The synchronous
    // notification means the listeners have run on return.
    static void select(pelorin::ComboBox* box, int index) { box->setSelectedId(box->getItemId(index), pelorin::sendNotificationSync); }
    static void clickOk() { content()->getOkButton().onClick(); }

    // Sends key down and key up, and returns whether the key down was used. The peer is fetched
    // once, since the first event may already end the dialog.
    static bool press(int code)
    {
        pelorin::ComponentPeer* peer = dialog()->getPeer();
        const pelorin::KeyPress key(code, pelorin::ModifierKeys(0), 0);
        const bool used = peer->handleKey(key, true, false);
        peer->handleKey(key, false, false);
        drain();
        return used;
    }
    // Ends the dialog in each of the three ways that cancel it.
    enum class Dismissal { cancel, escapeOffTheFields, closeButton };
    void dismiss(Dismissal how)
    {
        switch (how) {
        case Dismissal::cancel: content()->getCancelButton().onClick(); break;
        case Dismissal::closeButton: dialog()->getPeer()->handleCloseRequest(); break;
        case Dismissal::escapeOffTheFields:
            // The last row takes the focus and passes Escape on.
            content()->getRows().back().control->grabKeyboardFocus();
            press(pelorin::KeyPress::escapeKey);
            break;
        }
        drain();
    }

    // The file's bytes, empty when it cannot be read.
    static std::string readAll(const pelorin::File& file)
    {
        // An empty file gives the same result as an unreadable one.
        const auto bytes = file.readBytes();
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    // The names of the undo entries made since the stack had `from` entries.
    std::vector<std::string> undoNamesSince(std::size_t from) const
    {
        std::vector<std::string> names;
        // With `from` 3 and five entries, this yields entries 3 and 4; with nothing new it yields
        // none.
        for (std::size_t i = from; i < editor->undoStack.size(); ++i)
            names.push_back(editor->undoStack[i].name);
        return names;
    }

    std::unique_ptr<lirvo::testing::StubDesktop> desktop;
};

} // namespace lirvo::test
