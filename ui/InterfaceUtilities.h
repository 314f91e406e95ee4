#pragma once

// Helpers shared by the main window, the overlays and the editor pages: text
// elision to a pixel width, the editor's two folders, the check of a bank
// file named for loading, the forms' pixel fonts, and walks over an object
// tree that bind or re-address every parameter proxy or install one event
// filter on every widget. GUI thread only.

#include <QChar>
#include <QDir>
#include <QFont>
#include <QString>

class MemControllerFactory;
class QObject;
class QWidget;

// The character that ends a shortened text (U+FB02).
extern QChar elideMark;

// The text unchanged when it fits into width pixels in the widget's current
// font; otherwise the longest prefix that fits together with elideMark,
// followed by the mark (the mark alone when no prefix fits).
QString elideToWidth(const QWidget* widget, const QString& text, int width);

// The per-user data folder (not created here).
QDir userDataFolder();
// The folder of the running program's file, absolute.
QDir programFolder();

// Asked before a bank file the user named is loaded (opened from the
// command line, a second start or the dialog, or imported): the message for
// a path that exists but is no regular file this process may read (a
// folder, a named pipe, a device, a file without read rights), the same the
// loader gives for a file it cannot open. Empty for a readable regular file
// and for a path that names nothing, which the callers treat as before.
// Never waits: loading a named pipe would wait for a writer forever.
QString unreadableBankMessage(const QString& path);

// How the pixel fonts draw: without antialiasing, and each character as
// itself. Text shaping would join "fi", "fl" and "ff" into one ligature
// glyph, which the maker's fonts do not have; scripts that need shaping are
// shaped all the same.
constexpr QFont::StyleStrategy pixelFontStrategy = QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferNoShaping);

// Converts the forms' point-size pixel fonts ("Varelo Gravik 8" and
// "Varelo Gravik 10") into pixel-size fonts drawn with pixelFontStrategy,
// at the size pixelFontSize gives, root first; widgets without a font of
// their own take their parent's. Children that are not widgets are skipped with
// everything below them.
void fixPixelFonts(QWidget* root);

// The same for one widget's own font (a font set on it, in a pixel-font
// family); its children are left as they are. A form calls it as soon as it
// has set its font, so that the fields it builds next are laid out with the
// font they show rather than first with the point size.
void fixPixelFont(QWidget* widget);

// The maker's pixel fonts are not installed: maps their three family names
// onto an installed font, so that the forms keep the family names they name
// and still draw. Tahoma is preferred: an installed one, else the file named
// (by default the one of Debian's fonts-wine); without it the families draw
// with DejaVu Sans Condensed. The two pixel families draw with a copy of
// that font under a family of its own (pixelFontSubstitute) in which the
// elision mark draws as an ellipsis, as in the maker's fonts. Call once
// before the first form is built; a later call decides anew.
void installPixelFontSubstitutes();
void installPixelFontSubstitutes(const QString& tahomaFile);
// The program's look: the application style (CorvaneStyle around the style
// of this moment, owned by the application from here on) and the pixel-font
// mapping of installPixelFontSubstitutes. The editor calls it once, after
// the application object and before the first form; tests that draw the
// editor's forms call it so that their pictures show what the program shows.
void installEditorLook();
// The installed family each pixel-font family is drawn with ("Corvane
// Tahoma", the copy of Tahoma, or "Corvane DejaVu Sans Condensed"; the
// font's own family where no copy could be made).
QString pixelFontSubstitute(const QString& family);
// The pixel size a pixel-font family is drawn at with the installed mapping
// (8 and 10 until one is installed); 0 for any other family.
int pixelFontSize(const QString& family);

// Every parameter proxy of the tree (the root and all objects below it,
// widgets or not), node before children: takes the factory and binds.
void bindMemProxies(MemControllerFactory* factory, QObject* root);
// Every parameter proxy of the tree gets the address index of one dimension:
// memory area, template number or knob (item) number.
void setMemProxyArea(QObject* root, int area);
void setMemProxyTemplate(QObject* root, int templateNumber);
void setMemProxyKnob(QObject* root, int knob);

// Installs filter on root and on every widget below it (children that are
// not widgets are skipped with everything below them).
void installFilterRecursively(QObject* filter, QWidget* root);
