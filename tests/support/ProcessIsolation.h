#pragma once
// Keeps a test or benchmark process away from the user's own machine state:
// settings it writes (window state, MIDI port identities) go to a folder of
// the process, and only the process's own virtual MIDI devices are reached
// unless it asks for a system (CORVANE_MIDI_API set by the caller).

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport {

class ProcessIsolation {
public:
    ProcessIsolation() : m_settingsHome(QDir::tempPath() + "/corvane-settings-XXXXXX")
    {
        if (qEnvironmentVariableIsEmpty("CORVANE_MIDI_API"))
            qputenv("CORVANE_MIDI_API", "none");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_settingsHome.path()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsHome.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsHome.path());
    }

private:
    QTemporaryDir m_settingsHome;
};

} // namespace testsupport
