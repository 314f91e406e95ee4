/*
 * Keeps the editor's choices in one QSettings object, opened by the constructor and used by every
 * method. Window, folder and port values are read from it on each call. The DAW choice is also
 * held in memory: chooseDaw builds the list that applyDaw checks names against, so it has to run
 * first.
 */
#include "EditorSettings.h"

#include "ui/AppDefinitions.h"

#include "platform/desktop/UserSettings.h"
#include "platform/system/ShellFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// These texts are the stored format: after a rename, values saved earlier are no longer found.
const QString WindowXKey = QStringLiteral("WindowX");
const QString WindowYKey = QStringLiteral("WindowY");
const QString WindowShrinkKey = QStringLiteral("WindowShrink");
const QString WindowOnTopKey = QStringLiteral("WindowOnTop");
const QString DAWNameKey = QStringLiteral("DAWName");
const QString WorkingFolderKey = QStringLiteral("WorkingFolder");
const QString PortNameKey = QStringLiteral("PortName");

// True exactly when the stored value reads as the integer 1.
bool storedFlag(const QVariant& value)
{
    return platform::settingsInt(value) == 1;
}

} // namespace

EditorSettings::EditorSettings() : m_settings(platform::openUserSettings(AppDefinitions::SettingsApplicationName)) {}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
EditorSettings::~EditorSettings() = default;

EditorSettings::WindowState EditorSettings::storedWindow() const
{
    WindowState state;
    state.x = platform::settingsInt(m_settings->value(WindowXKey));
    state.y = platform::settingsInt(m_settings->value(WindowYKey));
    state.shrunk = storedFlag(m_settings->value(WindowShrinkKey));
    state.onTop = storedFlag(m_settings->value(WindowOnTopKey));
    return state;
}

void EditorSettings::saveWindow(const QPoint& place, bool shrunk, bool onTop)
{
    m_settings->setValue(WindowXKey, place.x());
    m_settings->setValue(WindowYKey, place.y());
    m_settings->setValue(WindowShrinkKey, shrunk ? 1 : 0);
    m_settings->setValue(WindowOnTopKey, onTop ? 1 : 0);
    // Writes the values out now instead of leaving it to QSettings' own later moment.
    m_settings->sync();
}

void EditorSettings::chooseDaw(const QStringList& detectedHosts)
{
    m_dawList = detectedHosts;
    m_dawList.prepend(AppDefinitions::OtherDAWName);
    m_chosenDaw = m_settings->value(DAWNameKey).toString();
    // With hosts A and B detected and C stored, the list is Other, A, B and at(1) picks A. The
    // stored C is not overwritten here, so it is chosen again once detected.
    if (!m_dawList.contains(m_chosenDaw, Qt::CaseSensitive))
        m_chosenDaw = m_dawList.size() == 1 ? AppDefinitions::OtherDAWName : m_dawList.at(1);
}

void EditorSettings::applyDaw(const QString& name)
{
    // Before chooseDaw the list is empty, so any name would clear the choice, in the settings too.
    m_chosenDaw = m_dawList.contains(name, Qt::CaseSensitive) ? name : QString();
    m_settings->setValue(DAWNameKey, m_chosenDaw);
}

bool EditorSettings::isHostChosen() const
{
    return !m_chosenDaw.isEmpty() && m_chosenDaw != AppDefinitions::OtherDAWName;
}

QString EditorSettings::workingFolder() const
{
    const QString path = m_settings->value(WorkingFolderKey).toString();
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return path;
    // A file dialog started in a folder that is not there offers the
    // folder's name as the file name.
    const QString documents = platform::shellFolderPath(platform::ShellFolder::Documents);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void EditorSettings::saveWorkingFolder(const QString& filePath)
{
    // For /a/b/x this gives /a/b; the file itself need not exist.
    const QDir folder = QFileInfo(filePath).absoluteDir();
    if (folder.exists())
        m_settings->setValue(WorkingFolderKey, folder.absolutePath());
}

QString EditorSettings::portName() const
{
    return m_settings->value(PortNameKey).toString();
}

void EditorSettings::savePortName(const QString& name)
{
    m_settings->setValue(PortNameKey, name);
}
