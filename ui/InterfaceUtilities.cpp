#include "InterfaceUtilities.h"

#include "ShellDefinitions.h"
#include "platform/system/RegularFile.h"
#include "platform/system/ShellFolders.h"
#include "widgets/CorvaneStyle.h"
#include "widgets/MemProxy.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <utility>

QChar elideMark(0xFB02);

namespace {

const QString Gravik8 = QStringLiteral("Varelo Gravik 8");
const QString Gravik10 = QStringLiteral("Varelo Gravik 10");
const QString Gravik8Expanded = QStringLiteral("Varelo Gravik8 Expanded");

// The stand-in for the maker's two pixel fonts. Tahoma is hinted for small
// screen sizes: drawn without antialiasing it keeps its letters apart at 9
// and 10 pixels, where the DejaVu cuts run "r", "v" and "x" into their
// neighbours. At 8 pixels its digits blur (9 reads as 3), so the 8 pixel
// family is drawn one pixel larger; two lines of it still fit a knob cell.
const QString Tahoma = QStringLiteral("Tahoma");
const QString Condensed = QStringLiteral("DejaVu Sans Condensed");
// Where Debian's fonts-wine keeps its free Tahoma; fontconfig does not list
// that folder, so the file is registered with the application.
const char* const DefaultTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";

// Whether the installed mapping draws with Tahoma; false until
// installPixelFontSubstitutes has run.
bool g_tahoma = false;

// Widths already measured, per font. The pages lay out the same few texts
// (parameter, knob and control-change names) again at every change of the
// memory, and each measurement shapes the text afresh. Bounded: a font's
// widths are dropped once it holds many. A font is the font asked for, so
// the widths are forgotten when the pixel fonts are mapped anew.
struct MeasuredWidths {
    QHash<QFont, QHash<QString, int>> byFont;
    // Hashing a font is not cheap, and one font is asked for many times in
    // a row.
    QFont lastFont;
    QHash<QString, int>* lastWidths = nullptr;

    void forget()
    {
        byFont.clear();
        lastWidths = nullptr;
    }
};
// Never destroyed: fonts must not outlive the application's font cache.
MeasuredWidths& measuredWidths()
{
    static MeasuredWidths* const widths = new MeasuredWidths;
    return *widths;
}

int textWidth(const QWidget* widget, const QString& text)
{
    constexpr int MaxWidthsPerFont = 4096;
    MeasuredWidths& measured = measuredWidths();
    const QFont& font = widget->font();
    if (!measured.lastWidths || !(font == measured.lastFont)) {
        measured.lastWidths = &measured.byFont[font];
        measured.lastFont = font;
    }
    QHash<QString, int>& widths = *measured.lastWidths;
    const auto found = widths.constFind(text);
    if (found != widths.constEnd())
        return found.value();
    if (widths.size() >= MaxWidthsPerFont)
        widths.clear();
    const int width = QFontMetrics(font).horizontalAdvance(text);
    widths.insert(text, width);
    return width;
}

// The children as they are now. Guarded, so that a child deleted by the work
// done on an earlier sibling is passed over rather than touched.
QVector<QPointer<QObject>> childSnapshot(const QObject* object)
{
    QVector<QPointer<QObject>> children;
    const QObjectList& list = object->children();
    children.reserve(list.size());
    for (QObject* child : list)
        children.append(child);
    return children;
}

// Node before children, children in child-list order, every object.
template <typename Visit> void walkObjects(QObject* object, const Visit& visit)
{
    visit(object);
    for (const QPointer<QObject>& child : childSnapshot(object)) {
        if (child)
            walkObjects(child.data(), visit);
    }
}

// As walkObjects, but below the root only widgets are visited; a child that
// is not a widget is skipped with its whole subtree.
template <typename Visit> void walkWidgets(QWidget* widget, const Visit& visit)
{
    visit(widget);
    for (const QPointer<QObject>& child : childSnapshot(widget)) {
        if (child && child->isWidgetType())
            walkWidgets(static_cast<QWidget*>(child.data()), visit);
    }
}

void setMemProxyIndex(QObject* root, int value, int dimension)
{
    if (!root)
        return;
    walkObjects(root, [value, dimension](QObject* object) {
        if (auto* proxy = dynamic_cast<MemProxy*>(object))
            proxy->setAddressIndex(value, dimension);
    });
}

} // namespace

QString elideToWidth(const QWidget* widget, const QString& text, int width)
{
    QString result = text;
    if (textWidth(widget, result) <= width)
        return result;
    while (true) {
        result.chop(1);
        if (result.isEmpty())
            break;
        if (textWidth(widget, result + elideMark) <= width)
            break;
    }
    return result + elideMark;
}

QDir userDataFolder()
{
    const QString appData = platform::shellFolderPath(platform::ShellFolder::ApplicationData);
    if (!appData.isEmpty())
        return QDir(appData + MainWindowDefinitions::UserDataSubpath);
    return QDir(QDir::homePath() + MainWindowDefinitions::ApplicationDataSubfolder
                + MainWindowDefinitions::UserDataSubpath);
}

QDir programFolder()
{
    return QDir(QFileInfo(platform::programFilePath()).absolutePath());
}

QString unreadableBankMessage(const QString& path)
{
    // The bank loader's own words for a file it cannot open.
    static const QString NotOpened = QStringLiteral("File could not be opened.");
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return platform::isReadableRegularFile(path) ? QString() : NotOpened;
}

namespace {

// A widget's own font in a pixel-font family becomes the pixel font.
void convertOwnPixelFont(QWidget* widget)
{
    QFont font = widget->font();
    font.setStyleHint(QFont::AnyStyle, QFont::NoAntialias);
    const int pixels = pixelFontSize(font.family());
    if (pixels <= 0)
        return;
    // The family alone, set explicitly: a font taken from a widget and set
    // again otherwise carries its family twice in its family list, and each
    // such list is a font of its own to the font cache, looked up and
    // loaded anew.
    font.setFamilies(QStringList(font.family()));
    font.setPixelSize(pixels);
    // Without antialiasing only full hinting puts the stems on whole
    // pixels; the desktop's lighter default would blur them.
    font.setHintingPreference(QFont::PreferFullHinting);
    widget->setFont(font);
}

} // namespace

void fixPixelFont(QWidget* widget)
{
    if (widget && widget->testAttribute(Qt::WA_SetFont))
        convertOwnPixelFont(widget);
}

void fixPixelFonts(QWidget* root)
{
    if (!root)
        return;
    walkWidgets(root, [](QWidget* widget) {
        if (widget->testAttribute(Qt::WA_SetFont)) {
            convertOwnPixelFont(widget);
            return;
        }
        // No font of its own: the parent's, already converted when the
        // parent is part of the tree (it was visited first).
        QWidget* parent = widget->parentWidget();
        if (parent && parent->testAttribute(Qt::WA_SetFont))
            widget->setFont(parent->font());
    });
}

QString pixelFontSubstitute(const QString& family)
{
    if (family == Gravik8 || family == Gravik10)
        return g_tahoma ? Tahoma : Condensed;
    // Named by no form that draws text; the full cut, as its name says.
    if (family == Gravik8Expanded)
        return QStringLiteral("DejaVu Sans");
    return QString();
}

int pixelFontSize(const QString& family)
{
    if (family == Gravik8)
        return g_tahoma ? 9 : 8;
    if (family == Gravik10)
        return 10;
    return 0;
}

void installPixelFontSubstitutes()
{
    installPixelFontSubstitutes(QString::fromLatin1(DefaultTahomaFile));
}

void installEditorLook()
{
    QApplication::setStyle(new CorvaneStyle);
    installPixelFontSubstitutes();
}

void installPixelFontSubstitutes(const QString& tahomaFile)
{
    g_tahoma = QFontDatabase().families().contains(Tahoma);
    if (!g_tahoma && !tahomaFile.isEmpty() && QFileInfo::exists(tahomaFile)) {
        const int id = QFontDatabase::addApplicationFont(tahomaFile);
        g_tahoma = id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(Tahoma);
    }
    for (const QString& family : {Gravik8, Gravik10, Gravik8Expanded}) {
        QFont::removeSubstitutions(family);
        QFont::insertSubstitution(family, pixelFontSubstitute(family));
    }
    measuredWidths().forget();
}

void bindMemProxies(MemControllerFactory* factory, QObject* root)
{
    if (!root)
        return;
    walkObjects(root, [factory](QObject* object) {
        if (auto* proxy = dynamic_cast<MemProxy*>(object)) {
            proxy->setMemControllerFactory(factory);
            proxy->bindController();
        }
    });
}

void setMemProxyArea(QObject* root, int area)
{
    setMemProxyIndex(root, area, 0);
}

void setMemProxyTemplate(QObject* root, int templateNumber)
{
    setMemProxyIndex(root, templateNumber, 1);
}

void setMemProxyKnob(QObject* root, int knob)
{
    setMemProxyIndex(root, knob, 2);
}

void installFilterRecursively(QObject* filter, QWidget* root)
{
    if (!root)
        return;
    walkWidgets(root, [filter](QWidget* widget) { widget->installEventFilter(filter); });
}
