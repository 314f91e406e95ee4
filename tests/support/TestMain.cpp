// gtest main for Qt tests: a QCoreApplication (or a QApplication for widget
// tests) exists for the whole run, on the main thread, as in the program.
#include "tests/support/ProcessIsolation.h"

#include <gtest/gtest.h>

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

    testsupport::ProcessIsolation isolation;
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
