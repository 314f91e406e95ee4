// The moving stripe of the synchronisation overlay under its message: the
// word stays readable wherever the stripe is.
#include "tests/support/editor/EditorWithKeyboard.h"

#include "tests/support/TestSupport.h"

#include "shell/overlays/AutoSync.h"
#include "ui/InterfaceUtilities.h"
#include "widgets/CText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace overlaytest;

namespace {

double luminance(const QColor& colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ActivityStripeTest : public EditorWithKeyboard {};

TEST_F(ActivityStripeTest, TheMessageStaysReadableWhereverTheStripeRuns)
{
    // Drawn as the program draws it: its style and its pixel-font mapping.
    guitest::useProgramLook();
    addKeyboard();
    makeWindow();
    ASSERT_TRUE(synchronised());
    // A slow keyboard keeps the send running while the stripe crosses the word.
    keyboard->setAnswerDelay(60);
    api().setOnline(0);
    window->showAutoSync(true, true);
    QPointer<AutoSync> sync = window->autoSyncOverlay();
    ASSERT_FALSE(sync.isNull());
    activate(window.get());
    pressKey(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync && sync->txtMessage->text() == "Sending"; }, 5000));

    CText* message = sync->txtMessage;
    const QRect area(message->mapTo(window.get(), QPoint(0, 0)), message->size());
    double worst = 21.0;
    int framesOverTheWord = 0;
    int mostCovered = 0;
    QElapsedTimer clock;
    clock.start();
    while (sync && sync->isTransferring() && clock.elapsed() < 4000) {
        testsupport::spinFor(15);
        QApplication::processEvents();
        // A frame counts only while the send still runs: once it ends the
        // overlay closes and what lies behind the word is the page.
        if (!sync || !sync->isTransferring() || !sync->isVisible())
            break;
        const QImage text = message->bufferPixmap().toImage();
        message->hide();
        const QImage backdrop = window->grab(area).toImage();
        message->show();
        if (!sync || !sync->isTransferring() || !sync->isVisible())
            break;
        const QImage bar = QPixmap(QStringLiteral(":/images/ruv_bak_autosync.png")).toImage().copy(message->geometry());
        int covered = 0;
        for (int y = 0; y < text.height(); ++y) {
            for (int x = 0; x < text.width(); ++x) {
                const QColor ink = QColor::fromRgba(text.pixel(x, y));
                if (ink.alpha() == 0)
                    continue;
                const QColor behind(backdrop.pixel(x, y));
                covered += behind != QColor(bar.pixel(x, y)) ? 1 : 0;
                worst = std::min(worst, contrast(ink, behind));
            }
        }
        if (covered > 0)
            ++framesOverTheWord;
        if (covered > mostCovered) {
            // The picture of the stripe right under the word.
            mostCovered = covered;
            guitest::saveScreenshot(window.get(), QStringLiteral("overlay-autosync-sending-stripe"));
        }
    }
    EXPECT_GT(framesOverTheWord, 0) << "the stripe passed under the word";
    EXPECT_GE(worst, 4.5) << "the word against what lies behind it, stripe included";
    EXPECT_TRUE(waitDestroyed(QPointer<QObject>(sync.data()), 60000)) << "the send ends";
    EXPECT_TRUE(keyboard->waitIdle());
}

} // namespace
