#include "widgets/IdleButtonFace.h"

#include "widgets/COnOffButton.h"
#include "widgets/ImageStrip.h"

#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QVector>

#include <algorithm>

namespace {

// How much of its difference from the face colour a pixel keeps.
constexpr int KeptPercent = 35;

QRgb mostCommonColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            const int count = ++counts[pixel];
            if (count > bestCount) {
                bestCount = count;
                best = pixel;
            }
        }
    }
    return best;
}

int towards(int face, int value)
{
    return face + (value - face) * KeptPercent / 100;
}

// Row `row` of the picture's cell in the category, drawn at the size where
// the alignment puts it.
QImage drawnRow(const QPixmap& picture, int categories, int rows, int row, int category, Qt::Alignment alignment,
                const QSize& size)
{
    QImage look(size, QImage::Format_ARGB32);
    look.fill(Qt::transparent);
    QPainter painter(&look);
    imagestrip::drawCell(painter, picture, categories, rows, row, category, alignment, size);
    return look;
}

// Row 0 (the normal look) of the picture's cell in the category, drawn at
// the size where the alignment puts it, greyed. What the picture draws the
// same in every row does not show the button's state: it belongs to the
// place (such as the window edge that a toggle in a corner continues) and
// is kept as it is.
QPixmap greyedCell(const QPixmap& picture, int categories, int rows, int category, Qt::Alignment alignment,
                   const QSize& size)
{
    QImage look = drawnRow(picture, categories, rows, 0, category, alignment, size);
    QVector<QImage> others;
    for (int row = 1; row < rows; ++row)
        others.append(drawnRow(picture, categories, rows, row, category, alignment, size));
    const QRgb face = mostCommonColour(look);
    const int faceGrey = qGray(face);
    for (int y = 0; y < look.height(); ++y) {
        for (int x = 0; x < look.width(); ++x) {
            const QRgb pixel = look.pixel(x, y);
            const bool everyRow = !others.isEmpty()
                && std::all_of(others.cbegin(), others.cend(),
                               [&](const QImage& other) { return other.pixel(x, y) == pixel; });
            if (everyRow)
                continue;
            const int grey = towards(faceGrey, qGray(pixel));
            look.setPixel(x, y, qRgba(grey, grey, grey, qAlpha(pixel)));
        }
    }
    return QPixmap::fromImage(look);
}

} // namespace

IdleButtonFace::IdleButtonFace(const QList<COnOffButton*>& buttons)
{
    for (COnOffButton* button : buttons) {
        if (button)
            m_buttons.append(button);
    }
    if (m_buttons.isEmpty())
        return;
    COnOffButton* first = m_buttons.first();
    setParent(first->parentWidget());
    setObjectName(first->objectName() + QStringLiteral("Idle"));
    settle(greyedLook(first), first->geometry());
    stackUnder(first);
    for (COnOffButton* button : qAsConst(m_buttons))
        button->installEventFilter(this);
    follow();
}

IdleButtonFace::IdleButtonFace(QWidget* parent, const QRect& place, const QPixmap& picture) : QWidget(parent)
{
    settle(greyedCell(picture, 1, 2, 0, Qt::AlignHCenter | Qt::AlignVCenter, place.size()), place);
    lower();
}

IdleButtonFace::~IdleButtonFace() = default;

QPixmap IdleButtonFace::greyedLook(const COnOffButton* button)
{
    return greyedCell(button->combinedImage(), button->imageCategories(), button->hasDownImage() ? 3 : 2,
                      button->imageCategory(), button->alignment(), button->size());
}

void IdleButtonFace::settle(const QPixmap& look, const QRect& place)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_look = look;
    setGeometry(place);
}

bool IdleButtonFace::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::HideToParent:
    case QEvent::ShowToParent:
        follow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void IdleButtonFace::follow()
{
    bool allHidden = true;
    for (const QPointer<COnOffButton>& button : qAsConst(m_buttons)) {
        if (button && !button->isHidden())
            allHidden = false;
    }
    setVisible(allHidden && !m_buttons.isEmpty());
}

void IdleButtonFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_look);
}
