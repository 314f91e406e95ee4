// gtest main for Qt tests: a QCoreApplication (or a QApplication for widget
// tests) exists for the whole run, on the main thread, as in the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

#ifdef CORVANE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Listing the tests (CTest's discovery step) needs no application.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Only the tests' own virtual MIDI devices, unless a test asks for a system.
    if (qEnvironmentVariableIsEmpty("CORVANE_MIDI_API"))
        qputenv("CORVANE_MIDI_API", "none");

    // Settings written by the code under test (window state, MIDI port
    // identities) go to a folder of this process, never the user's own.
    QTemporaryDir settingsHome(QDir::tempPath() + "/corvane-settings-XXXXXX");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsHome.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsHome.path());

    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
