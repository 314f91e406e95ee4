// Image buttons: the strip cells they show and their binding.
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/widgets/MemoryFixture.h"
#include "widgets/COnOffButton.h"
#include "widgets/CRadioButton.h"
#include "widgets/CSimpleNotifier.h"
#include "widgets/IdleButtonFace.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace widgettest;

namespace {

// Feeds image buttons mouse, key and memory input and checks the pixels they paint, the values
// they write and the greyed picture that takes the place of hidden ones. A strip is a grid of
// equal cells: the category picks the column and the button's state the row, with rows for off, on
// and, where present, pressed. The bound tests name a button's address, bind it, and then compare
// its checked state with the memory behind the same name, in some with a notifier on that name
// counting the changes. The idle face tests put two buttons in one place and follow what shows
// there as they hide and return.
const QSize Cell(10, 8);

// The colour at the cell's centre when the button shows exactly one cell.
QColor shownColour(QAbstractButton* button)
{
    // The sample point (5, 4) counts from the button's corner, so the button must be exactly one
    // cell in size. In a 30 by 20 button with a centred cell the cell starts at (10, 6) and this
    // point would miss it.
    return QColor(grabImage(button).pixel(Cell.width() / 2, Cell.height() / 2));
}

} // namespace

TEST(ImageStrip, OnOffButtonShowsTheCellOfItsStateAndCategory)
{
    for (bool hasDownImage : {true, false}) {
        // Row 0 is off, row 1 on and row 2 pressed. Without the third row a pressed button borrows
        // row 1, so pressing one that is already on changes nothing visible until the release.
        const int rows = hasDownImage ? 3 : 2;
        for (int category = 0; category < 3; ++category) {
            COnOffButton button;
            button.setCheckable(true);
            button.setCombinedImage(makeStrip(3, rows, Cell));
            button.setImageCategories(3);
            button.setHasDownImage(hasDownImage);
            // The index comes after the number of categories because it is clamped to that number.
            button.setImageCategory(category);
            button.resize(Cell);
            showAndWait(&button);
            SCOPED_TRACE(testing::Message() << "category " << category << " down image " << hasDownImage);

            EXPECT_EQ(shownColour(&button), cellColour(category, 0)) << "off";
            QTest::mousePress(&button, Qt::LeftButton);
            EXPECT_EQ(shownColour(&button), cellColour(category, hasDownImage ? 2 : 1)) << "pressed";
            QTest::mouseRelease(&button, Qt::LeftButton);
            EXPECT_TRUE(button.isChecked());
            EXPECT_EQ(shownColour(&button), cellColour(category, 1)) << "on";
            QTest::mousePress(&button, Qt::LeftButton);
            EXPECT_EQ(shownColour(&button), cellColour(category, hasDownImage ? 2 : 1)) << "on and pressed";
            QTest::mouseRelease(&button, Qt::LeftButton);
            EXPECT_EQ(shownColour(&button), cellColour(category, 0)) << "off again";
        }
    }
}

TEST(ImageStrip, RadioButtonAlwaysShowsTheFirstColumn)
{
    CRadioButton radio;
    // The radio button gets neither a category nor a call for its down image or checkability: it
    // starts in column 0, uses the third row when pressed and can be checked as built.
    radio.setCombinedImage(makeStrip(2, 3, Cell));
    radio.setImageCategories(2);
    radio.resize(Cell);
    showAndWait(&radio);
    EXPECT_EQ(shownColour(&radio), cellColour(0, 0));
    QTest::mousePress(&radio, Qt::LeftButton);
    EXPECT_EQ(shownColour(&radio), cellColour(0, 2));
    QTest::mouseRelease(&radio, Qt::LeftButton);
    EXPECT_TRUE(radio.isChecked());
    EXPECT_EQ(shownColour(&radio), cellColour(0, 1));
}

TEST(ImageStrip, CellsArePlacedByAlignment)
{
    // With a 10 by 8 cell in a 30 by 20 button, centring gives ((30 - 10) / 2, (20 - 8) / 2) =
    // (10, 6), and right and bottom give (20, 12). Contradictory horizontal flags, like no flags,
    // put the cell at x 0.
    struct Case {
        Qt::Alignment alignment;
        QPoint at;
    } const cases[] = {
        {Qt::AlignHCenter | Qt::AlignVCenter, {10, 6}},
        {Qt::AlignRight | Qt::AlignBottom, {20, 12}},
        {Qt::AlignLeft | Qt::AlignTop, {0, 0}},
        {Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter, {0, 6}},
        {Qt::Alignment(), {0, 0}},
    };
    for (const Case& c : cases) {
        COnOffButton button;
        button.setCombinedImage(makeStrip(1, 3, Cell));
        button.setAlignment(c.alignment);
        button.resize(30, 20);
        showAndWait(&button);
        // The button's own buffer is read instead of a grab, because the last check needs the
        // alpha of pixels on which nothing was drawn.
        const QImage image = button.bufferPixmap().toImage();
        EXPECT_EQ(QColor(image.pixel(c.at)), cellColour(0, 0)) << int(c.alignment);
        EXPECT_EQ(QColor(image.pixel(c.at + QPoint(Cell.width() - 1, Cell.height() - 1))), cellColour(0, 0));
        // The neighbour is taken on the left unless the cell touches the left edge, and then on
        // the right, so it stays within the image: (10, 6) gives (9, 6), and (0, 6) gives (10, 6).
        const QPoint outside = c.at.x() > 0 ? c.at - QPoint(1, 0) : c.at + QPoint(Cell.width(), 0);
        EXPECT_EQ(qAlpha(image.pixel(outside)), 0) << int(c.alignment);
    }
}

TEST(ImageStrip, CategoriesAndCellSizesAreClamped)
{
    COnOffButton button;
    EXPECT_EQ(button.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    // A count below one becomes one, so the strip's width always has a valid divisor.
    button.setImageCategories(0);
    EXPECT_EQ(button.imageCategories(), 1);
    button.setImageCategories(-4);
    EXPECT_EQ(button.imageCategories(), 1);
    button.setImageCategories(3);
    // The index is held between 0 and the count less one: with three categories 5 becomes 2 and -1
    // becomes 0.
    button.setImageCategory(5);
    EXPECT_EQ(button.imageCategory(), 2);
    button.setImageCategory(-1);
    EXPECT_EQ(button.imageCategory(), 0);

    // 100 pixels in 3 categories: cells 33 wide, the last column never shown.
    QImage strip(100, 3, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    // Category 2 covers strip columns 66 to 98. The blue column 99 is the remainder of the
    // division and would turn up at x 33 of the button if it were counted into the cell.
    for (int y = 0; y < 3; ++y)
        strip.setPixel(99, y, qRgb(0, 0, 255));
    button.setCombinedImage(QPixmap::fromImage(strip));
    // Aligned to the corner, the cell starts at the button's x 0, so x 32 is its last column and x
    // 33 the first one outside.
    button.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    button.resize(40, 5);
    button.setImageCategory(2);
    showAndWait(&button);
    const QImage shown = button.bufferPixmap().toImage();
    EXPECT_EQ(QColor(shown.pixel(32, 0)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(shown.pixel(33, 0)), 0);
}

TEST(ImageStrip, NullImageIsInvisibleButClickable)
{
    COnOffButton button;
    button.resize(20, 20);
    showAndWait(&button);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // Without a position the click lands in the middle of the button, where there is no picture to
    // hit.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    const QImage image = button.bufferPixmap().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

TEST(OnOffButton, ArrowKeysNeitherMoveFocusNorReachTheParent)
{
    EventCounter parent;
    auto* button = new COnOffButton(&parent);
    // A second button gives the arrow keys somewhere to move the focus to; without it the focus
    // check would prove little.
    auto* other = new COnOffButton(&parent);
    other->move(0, 40);
    showAndWait(&parent);
    button->setFocus();
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down})
        QTest::keyClick(button, key);
    // Each key click is a press and a release, and an event the button ignored would go on to its
    // parent, so both counters must stay at zero.
    EXPECT_EQ(parent.keys, 0);
    EXPECT_EQ(parent.keyReleases, 0);
    EXPECT_TRUE(button->hasFocus());
}

using BoundButton = MemoryFixture;

TEST_F(BoundButton, WritesOnAndOffOnceAndNeverEchoesARefresh)
{
    const MemAddress address = knobAddress(0, "knobA1/displayFormat");
    // The notifier is bound to the same name before the button is, so a write made by binding the
    // button would be counted. The spy is attached after the notifier's own binding and starts
    // from zero.
    CSimpleNotifier watch(QStringLiteral("knobA1/displayFormat"), nullptr);
    bind(&watch);
    QSignalSpy changes(&watch, &CSimpleNotifier::update);

    COnOffButton button;
    button.setCheckable(true);
    button.setNamedAddress(QStringLiteral("knobA1/displayFormat"));
    bind(&button);
    showAndWait(&button);
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(changes.count(), 0) << "binding writes nothing";

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    // No on or off value was set, so the defaults apply: 1 for on and 0 for off.
    EXPECT_EQ(api.valueRange(address).value(), 1);
    EXPECT_EQ(changes.count(), 1);

    // From here the count rises by one for each write to the memory: 1 after the click, 2 after
    // this 0 and 3 after the 1 below.
    api.setInt(address, 0);
    EXPECT_FALSE(button.isChecked()) << "the memory switches it off";
    EXPECT_EQ(changes.count(), 2) << "the refresh wrote nothing back";
    EXPECT_EQ(api.valueRange(address).value(), 0);

    api.setInt(address, 1);
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(BoundButton, ValueSettersAndValuesOutsideOnAndOff)
{
    const MemAddress address = knobAddress(0, "knobA1/ccNumber");
    COnOffButton button;
    button.setCheckable(true);
    button.setOnValue(5);
    button.setOffValue(0);
    button.setNamedAddress(QStringLiteral("knobA1/ccNumber"));
    bind(&button);

    api.setInt(address, 5);
    EXPECT_TRUE(button.isChecked());
    api.setInt(address, 7);
    EXPECT_TRUE(button.isChecked()) << "neither on nor off: the state stays";

    // The button is still checked from the 5, although the memory now holds 7. Changing the on
    // value therefore replaces the 7 with 9 at once.
    button.setOnValue(9);
    EXPECT_EQ(api.valueRange(address).value(), 9) << "a new on value is written while checked";
    button.setOffValue(3);
    EXPECT_EQ(api.valueRange(address).value(), 9) << "the off value is not written while checked";
    // The 3 was only stored until now. Unchecking from code writes it, just as a click would.
    button.setChecked(false);
    EXPECT_EQ(api.valueRange(address).value(), 3);
}

TEST_F(BoundButton, NonCheckableButtonWritesItsOffValueOnPress)
{
    const MemAddress address = knobAddress(0, "knobA1/ccNumber");
    // The memory gets a value other than the off value before the binding, so that neither a write
    // on binding nor a missing write on the press can go unnoticed.
    api.setInt(address, 40);
    COnOffButton button;
    button.setOffValue(2);
    button.setNamedAddress(QStringLiteral("knobA1/ccNumber"));
    bind(&button);
    showAndWait(&button);
    EXPECT_EQ(api.valueRange(address).value(), 40) << "a non-checkable button is not refreshed";
    QTest::mousePress(&button, Qt::LeftButton);
    // The value is checked before the release, since the press alone has to write it.
    EXPECT_EQ(api.valueRange(address).value(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton);
}

TEST_F(BoundButton, RadioGroupSelectsOneValue)
{
    const MemAddress address = knobAddress(0, "knobA1/ccNumber");
    CSimpleNotifier watch(QStringLiteral("knobA1/ccNumber"), nullptr);
    bind(&watch);
    QSignalSpy changes(&watch, &CSimpleNotifier::update);

    QWidget group;
    CRadioButton* radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = new CRadioButton(&group);
        radios[i]->setGeometry(0, i * 20, 20, 20);
        // The on values are 10, 20 and 30, all on one address, so the value in memory decides
        // which radio button is selected.
        radios[i]->setOnValue(10 * (i + 1));
        radios[i]->setNamedAddress(QStringLiteral("knobA1/ccNumber"));
        bind(radios[i]);
    }
    showAndWait(&group);
    for (CRadioButton* radio : radios)
        EXPECT_FALSE(radio->isChecked());

    // The point lies near the far corner of the 20 by 20 button, where a hit area limited to an
    // indicator and its text would miss.
    QTest::mouseClick(radios[1], Qt::LeftButton, Qt::NoModifier, QPoint(18, 18));
    EXPECT_TRUE(radios[1]->isChecked()) << "the whole picture is clickable";
    EXPECT_EQ(api.valueRange(address).value(), 20);
    EXPECT_EQ(changes.count(), 1) << "written exactly once";

    // The refresh selects the third button and clears the second. The button that loses its check
    // must not write an off value over the 30.
    api.setInt(address, 30);
    EXPECT_TRUE(radios[2]->isChecked());
    EXPECT_FALSE(radios[1]->isChecked());
    EXPECT_EQ(changes.count(), 2) << "the refresh wrote nothing";

    api.setInt(address, 99);
    EXPECT_TRUE(radios[2]->isChecked()) << "no button matches: the group stays";
    EXPECT_EQ(api.valueRange(address).value(), 99);

    radios[0]->setRadioStateTrigger(CRadioButton::buttonPush);
    QTest::mousePress(radios[0], Qt::LeftButton);
    EXPECT_TRUE(radios[0]->isChecked()) << "selected at the press";
    EXPECT_EQ(api.valueRange(address).value(), 10);
    // The release after a selection at the press must not undo it.
    QTest::mouseRelease(radios[0], Qt::LeftButton);
    EXPECT_TRUE(radios[0]->isChecked());
    // With several base classes a base part can lie at another address than the object itself, so
    // the lookup by name must return the adjusted pointer. Both sides are compared as void
    // pointers, which keeps the compiler from adjusting them again.
    EXPECT_EQ(radios[0]->qt_metacast("MemProxy"), static_cast<void*>(static_cast<MemProxy*>(radios[0])));
    EXPECT_EQ(radios[0]->qt_metacast("DoubleBuffer"), static_cast<void*>(static_cast<DoubleBuffer*>(radios[0])));
}

TEST_F(BoundButton, PushTriggerSwitchesAtThePress)
{
    COnOffButton button;
    button.setCheckable(true);
    button.setOnStateTrigger(COnOffButton::buttonPush);
    button.setOffStateTrigger(COnOffButton::buttonPush);
    showAndWait(&button);
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked()) << "on at the press";
    // Setting by name succeeds only for a declared property that accepts the value, so this also
    // shows that a plain int converts to the trigger type.
    EXPECT_TRUE(button.setProperty("onStateTrigger", int(COnOffButton::buttonRelease)));
    EXPECT_EQ(button.onStateTrigger(), COnOffButton::buttonRelease);
}

// --- The idle face of hidden buttons ----------------------------------------------

namespace {

// A button picture as the program draws them: row 0 a light caption on a
// dark face in a black frame, row 1 the same in green.
QPixmap captionStrip(const QSize& cell)
{
    QImage image(cell.width(), 2 * cell.height(), QImage::Format_ARGB32);
    image.fill(QColor(62, 62, 62));
    QPainter painter(&image);
    for (int row = 0; row < 2; ++row) {
        const QRect r(0, row * cell.height(), cell.width(), cell.height());
        painter.setPen(row == 0 ? QColor(8, 8, 8) : QColor(0, 204, 0));
        // A one-pixel pen draws the right and bottom lines just outside the rectangle's size, so
        // it is shrunk by one to keep the frame inside its own cell.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        // The caption covers x 5 to 16 and y 4 to 9 of the cell. The tests rely on this: (10, 6)
        // is caption, (25, 2) bare face and (0, 0) frame.
        painter.fillRect(QRect(r.left() + 5, r.top() + 4, 12, 6), row == 0 ? QColor(236, 236, 236) : QColor(0, 204, 0));
    }
    // The painter must let go of the image before it is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

// Two buttons share one rectangle of a common parent, as alternatives of which a form shows one at
// a time.
struct Place {
    Place()
    {
        parent.resize(200, 100);
        for (COnOffButton* button : {&start, &retry}) {
            button->setParent(&parent);
            button->setCombinedImage(captionStrip(QSize(51, 15)));
            // The strip has two rows of 15 pixels. Counted as three rows, its 30 pixels would be
            // cut into cells of 10.
            button->setHasDownImage(false);
            button->setGeometry(20, 30, 51, 15);
        }
    }
    // The parent must stay the first member. Members are destroyed in reverse order, so the
    // buttons leave it before it goes; otherwise it would try to delete children that were never
    // allocated on their own.
    QWidget parent;
    COnOffButton start;
    COnOffButton retry;
};

} // namespace

TEST(IdleButtonFace, ShowsWhileEveryButtonOfItsPlaceIsHidden)
{
    Place place;
    // Built while its window is not shown yet, as a form builds it.
    auto* face = new IdleButtonFace({&place.start, &place.retry});
    EXPECT_EQ(face->parentWidget(), &place.parent);
    EXPECT_EQ(face->geometry(), place.start.geometry());
    // The buttons are not visible yet, but nobody has hidden them either, and that is what counts
    // for the face.
    EXPECT_TRUE(face->isHidden());
    EXPECT_TRUE(face->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QObjectList& children = place.parent.children();
    // Qt stacks siblings in the order of the child list, the earlier ones beneath.
    EXPECT_LT(children.indexOf(face), children.indexOf(&place.start)) << "it lies under the buttons";

    place.start.hide();
    EXPECT_TRUE(face->isHidden()) << "Retry still shows in the place";
    place.retry.hide();
    // Until the window is shown nothing in it is visible, so the explicit hidden flag is asked
    // here, and visibility only after the window is up.
    EXPECT_FALSE(face->isHidden());
    showAndWait(&place.parent);
    EXPECT_TRUE(face->isVisible());
    place.retry.show();
    EXPECT_FALSE(face->isVisible());
    place.retry.hide();
    EXPECT_TRUE(face->isVisible());

    // A click in the place reaches the widget beneath, as on the bare place.
    EXPECT_EQ(place.parent.childAt(QPoint(25, 35)), nullptr);
}

TEST(IdleButtonFace, ShowsTheButtonsNormalLookGreyed)
{
    Place place;
    const QImage look = IdleButtonFace::greyedLook(&place.start).toImage();
    ASSERT_EQ(look.size(), place.start.size());
    const QRgb face = look.pixel(25, 2);
    EXPECT_EQ(qGray(face), 62) << "the face keeps its grey";
    const QRgb caption = look.pixel(10, 6);
    const QRgb frame = look.pixel(0, 0);
    // The caption and the frame stand out from the face, much less than
    // on the live button.
    EXPECT_GT(qGray(caption), qGray(face) + 30);
    // The live caption has grey 236 and the live frame 8, on a face of 62. The greyed caption must
    // end between 93 and 139, and the greyed frame between 9 and 61.
    EXPECT_LT(qGray(caption), 140);
    EXPECT_LT(qGray(frame), qGray(face));
    EXPECT_GT(qGray(frame), 8);
    for (int y = 0; y < look.height(); ++y)
        for (int x = 0; x < look.width(); ++x) {
            const QRgb p = look.pixel(x, y);
            ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << "grey at " << x << "," << y;
        }

    // A button wider than its picture cell draws the cell where its
    // alignment puts it; so does its greyed look.
    place.start.resize(80, 15);
    // The 51-pixel cell now starts at x 29 and ends at x 79, so the button's last column is the
    // right side of the frame.
    place.start.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QImage right = IdleButtonFace::greyedLook(&place.start).toImage();
    EXPECT_EQ(qAlpha(right.pixel(10, 7)), 0) << "left of the cell nothing is drawn";
    EXPECT_EQ(right.pixel(79, 0), frame);
}

TEST(IdleButtonFace, WhatEveryRowDrawsAlikeIsThePlacesAndStays)
{
    // A toggle in a window's corner: the last row of each cell continues
    // the window's edge, in both rows and both categories.
    const QSize cell(19, 10);
    QImage strip(2 * cell.width(), 2 * cell.height(), QImage::Format_ARGB32);
    strip.fill(QColor(18, 18, 18));
    // The edge is not a neutral grey, so greying it would change its colour and be noticed.
    const QColor edge(96, 96, 80);
    QPainter painter(&strip);
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 2; ++row) {
            const QRect r(column * cell.width(), row * cell.height(), cell.width(), cell.height());
            painter.setPen(row == 0 ? QColor(150, 150, 150) : QColor(0, 204, 0));
            // The bottom is shrunk by two instead of one: the frame ends at y 8 of the ten rows
            // and leaves y 9 to the edge.
            painter.drawRect(r.adjusted(0, 0, -1, -2));
            painter.setPen(edge);
            painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        }
    painter.end();
    QWidget parent;
    COnOffButton toggle(&parent);
    toggle.setCombinedImage(QPixmap::fromImage(strip));
    toggle.setHasDownImage(false);
    toggle.setImageCategories(2);
    // The right column is shown, so the rows must be compared within the button's own category.
    toggle.setImageCategory(1);
    toggle.setGeometry(0, 0, cell.width(), cell.height());

    const QImage look = IdleButtonFace::greyedLook(&toggle).toImage();
    for (int x = 0; x < cell.width(); ++x)
        EXPECT_EQ(QColor(look.pixel(x, cell.height() - 1)), edge) << "the edge at " << x;
    // The frame, which shows the state, is greyed towards the face.
    const QRgb frame = look.pixel(0, 0);
    // The frame differs between the rows, 150 grey against green, so it counts as state and must
    // come out neutral, between the face's 18 and its own 150.
    EXPECT_TRUE(qRed(frame) == qGreen(frame) && qGreen(frame) == qBlue(frame));
    EXPECT_LT(qGray(frame), 150);
    EXPECT_GT(qGray(frame), 18);
    EXPECT_EQ(QColor(look.pixel(5, 5)), QColor(18, 18, 18)) << "the face";
}

TEST(IdleButtonFace, APlaceWithoutAButtonShowsThePictureGreyedForGood)
{
    Place place;
    const QPixmap picture = captionStrip(QSize(51, 15));
    // The rectangle lies clear of the two buttons at (20, 30), so their hiding cannot be what
    // makes this face show.
    const QRect bare(100, 60, 51, 15);
    auto* face = new IdleButtonFace(&place.parent, bare, picture);
    EXPECT_EQ(face->parentWidget(), &place.parent);
    EXPECT_EQ(face->geometry(), bare);
    EXPECT_FALSE(face->isHidden());
    EXPECT_EQ(face->focusPolicy(), Qt::NoFocus);
    const QObjectList& children = place.parent.children();
    EXPECT_LT(children.indexOf(face), children.indexOf(&place.start)) << "it lies under the other widgets";

    // The look a hidden button with the same picture leaves in its place.
    const QImage look = face->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Images of different formats do not compare as equal, so both sides are brought to one format
    // first.
    EXPECT_EQ(look, IdleButtonFace::greyedLook(&place.start).toImage().convertToFormat(QImage::Format_ARGB32));

    // Hiding and showing the form's buttons does not touch it.
    showAndWait(&place.parent);
    // A face built from a picture follows no button, so it must stay visible through both calls.
    place.start.hide();
    place.start.show();
    EXPECT_TRUE(face->isVisible());
    EXPECT_EQ(place.parent.childAt(bare.center()), nullptr) << "a click reaches the widget beneath";

    // In a larger place the picture's cell is centred, as a button draws it.
    IdleButtonFace wide(&place.parent, QRect(0, 0, 61, 19), picture);
    const QImage centred = wide.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The margins are (61 - 51) / 2 = 5 and (19 - 15) / 2 = 2, so the part cut out at (5, 2) must
    // match the exact-size look pixel for pixel.
    EXPECT_EQ(centred.copy(5, 2, 51, 15), look);
}
