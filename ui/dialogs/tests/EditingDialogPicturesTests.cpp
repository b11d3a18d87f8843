// The editing dialogs as they are painted, in English and in Turkish, against their golden pictures.

#include "base/Translations.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "testsupport/GoldenImage.h"
#include "ui/dialogs/AttributesDialog.h"
#include "ui/dialogs/CaptionEditor.h"
#include "ui/dialogs/CaptionStyleDialog.h"
#include "ui/dialogs/ClipSpeedDialog.h"
#include "ui/dialogs/MarkerDialog.h"
#include "ui/dialogs/SequenceSettingsDialog.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <functional>

namespace lirvo::test {
namespace {

// Opens the dialogs over one prepared sequence, so that their fields have values to show.
class EditingDialogPicturesTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        EditingDialogTest::SetUp();
        const auto pair = addPair(0, 0, 0, 75);
        // The marker and the caption are the first of their lists, which is why the table below
        // opens their dialogs with index 0.
        editor->perform("Look", [&](Sequence& s) {
            s.findClip(pair.first)->srcLen = 10.0;
            s.markers = {Marker {90, "Chorus", 0xffe0443a, 15, "louder here"}};
            s.captions = {{120, 180, "Two lines of caption\nthat wrap in the field"}};
        });
        editor->setSelection({pair.first}, false);
        // The copy acts on the selection, so the selection comes first. The clip also stays
        // selected for the dialogs opened later.
        editor->copySelection();
    }
    void TearDown() override
    {
        // The language outlives the test object. Resetting it here also covers a test that an
        // ASSERT ended early.
        setLanguage(Language::english);
        EditingDialogTest::TearDown();
    }
    // The content of the dialog now open, painted alone.
    static pelorin::Image picture()
    {
        // Needs an open dialog. The image has the content's own size at scale 1, so the window's
        // frame and title are not in it.
        pelorin::Component* c = dialog()->getContentComponent();
        pelorin::Image image(pelorin::Image::ARGB, c->getWidth(), c->getHeight());
        pelorin::SoftwareRenderer renderer(image, {0, 0}, 1.0f);
        pelorin::Graphics g(renderer);
        c->paintEntireComponent(g, false);
        return image;
    }
};

TEST_F(EditingDialogPicturesTest, EachDialogInEachLanguage)
{
    const std::vector<std::pair<const char*, std::function<void()>>> dialogs = {
        {"clip-speed", [this] { showSpeedDialog(*editor, nullptr); }},
        {"paste-attributes", [this] { showAttributesDialog(*editor, nullptr, false); }},
        {"marker", [this] { showMarkerDialog(*editor, 0, nullptr); }},
        {"caption-editor", [this] { showCaptionEditor(*editor, 0, nullptr); }},
        {"caption-style", [this] { showCaptionStyleDialog(*editor, nullptr); }},
        {"sequence-settings", [this] { showSequenceSettings(*editor, nullptr); }},
    };
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        // The name and the language code make the golden's path, as in "ui/dialogs/marker-" plus
        // the code.
        for (const auto& [name, open] : dialogs) {
            const std::string golden = std::string("ui/dialogs/") + name + "-" + languageCode(language);
            SCOPED_TRACE(golden);
            open();
            // Stops the test here, because picture() uses the dialog without asking whether there
            // is one.
            ASSERT_NE(dialog(), nullptr);
            EXPECT_EQ(lirvo::testing::compareWithGolden(picture(), golden), "");
            // Closes this dialog so that the next pass finds its own on top.
            pelorin::testing::endAllModalStates();
        }
    }
}

} // namespace
} // namespace lirvo::test
