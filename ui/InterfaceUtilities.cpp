#include "InterfaceUtilities.h"

#include "ShellDefinitions.h"
#include "StandInFont.h"
#include "platform/system/RegularFile.h"
#include "platform/system/ShellFolders.h"
#include "widgets/CorvaneStyle.h"
#include "widgets/MemProxy.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>
#include <QRawFont>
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
// that folder, so the file is read by the application.
const char* const DefaultTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";

// The pixel fonts draw an ellipsis at the elision mark, the installed fonts
// their "fl" ligature. The families are therefore drawn with a copy of the
// installed font, registered under a family of its own, that draws the
// ellipsis there (where the copy cannot be made, with the font itself).
const char32_t Ellipsis = 0x2026;
const QString StandInPrefix = QStringLiteral("Corvane ");

// The mapping installed last.
struct StandIn {
    bool tahoma = false; // false until installPixelFontSubstitutes has run
    QString family; // what the two families are drawn with
    QString source; // the installed font or the file it was copied from
    int fontId = -1; // the registered copy, -1 for none
};
StandIn g_standIn;

// An installed font of the family; invalid when the family is not
// installed (the font database would give another font in its place).
QRawFont installedFont(const QString& family)
{
    const QFont font(family);
    return QFontInfo(font).family() == family ? QRawFont::fromFont(font) : QRawFont();
}

// The font the stand-in is copied from: an installed Tahoma, else the file,
// else DejaVu Sans Condensed. Names the source and says whether it is Tahoma.
QRawFont standInSource(const QString& tahomaFile, QString* source, bool* tahoma)
{
    // The copy is made once, at a size of no importance to its tables.
    constexpr qreal AnySize = 10;
    *tahoma = true;
    *source = Tahoma;
    if (QFontDatabase().families().contains(Tahoma))
        return installedFont(Tahoma);
    if (!tahomaFile.isEmpty() && QFileInfo::exists(tahomaFile)) {
        QRawFont file(tahomaFile, AnySize);
        if (file.isValid() && file.familyName() == Tahoma) {
            *source = tahomaFile;
            return file;
        }
    }
    *tahoma = false;
    *source = Condensed;
    return installedFont(Condensed);
}

// Registers the stand-in's copy, or the Tahoma file itself when no copy
// could be made; the one registered before goes, unless it is the same.
void registerStandIn(const QString& tahomaFile)
{
    QString source;
    bool tahoma = false;
    const QRawFont raw = standInSource(tahomaFile, &source, &tahoma);
    const QString family = StandInPrefix + (tahoma ? Tahoma : Condensed);
    // Ids are given anew once every application font was removed: the id
    // must still name this family.
    const bool registered
        = g_standIn.fontId >= 0 && QFontDatabase::applicationFontFamilies(g_standIn.fontId).contains(g_standIn.family);
    if (registered && g_standIn.source == source && g_standIn.tahoma == tahoma)
        return;
    if (g_standIn.fontId >= 0)
        QFontDatabase::removeApplicationFont(g_standIn.fontId);
    g_standIn = StandIn {tahoma, tahoma ? Tahoma : Condensed, source, -1};

    const QByteArray copy = standinfont::fontWithGlyphOf(raw, elideMark.unicode(), Ellipsis, family);
    const int id = copy.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(copy);
    if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family)) {
        g_standIn.family = family;
        g_standIn.fontId = id;
    } else if (id >= 0) {
        QFontDatabase::removeApplicationFont(id);
    }
    if (g_standIn.fontId < 0 && tahoma && source == tahomaFile) {
        g_standIn.fontId = QFontDatabase::addApplicationFont(tahomaFile);
        if (g_standIn.fontId < 0)
            g_standIn = StandIn {false, Condensed, Condensed, -1};
    }
}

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
    font.setStyleHint(QFont::AnyStyle, pixelFontStrategy);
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
        return g_standIn.family.isEmpty() ? Condensed : g_standIn.family;
    // Named by no form that draws text; the full cut, as its name says.
    if (family == Gravik8Expanded)
        return QStringLiteral("DejaVu Sans");
    return QString();
}

int pixelFontSize(const QString& family)
{
    if (family == Gravik8)
        return g_standIn.tahoma ? 9 : 8;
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
    registerStandIn(tahomaFile);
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
