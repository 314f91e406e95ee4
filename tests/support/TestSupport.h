#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the Qt event loop (and so queued signals and timers) until the
// predicate holds or the time runs out. Returns the predicate's last value.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

// Processes events for the given time, for tests that check that nothing happens.
void spinFor(int ms);

// A temporary folder that lives as long as the object and is removed with it.
class TempFolder {
public:
    TempFolder();
    QString path() const;
    // Absolute path of a file or folder below the temporary folder.
    QString filePath(const QString& relative) const;
    // Writes the bytes to a file below the folder (creating parent folders).
    QString writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;
    QDir dir() const { return QDir(path()); }

private:
    QTemporaryDir m_dir;
};

// The folder that holds the test's own source fixtures ("tests/<folder>/data").
QString sourceDataPath(const QString& testFolder, const QString& relative);

// Whether the test program runs under ThreadSanitizer, which runs far more
// slowly and reports two unordered accesses without their having to meet: a
// test that repeats a race many times to catch it may repeat it less there.
// (GCC says so with __SANITIZE_THREAD__, clang with __has_feature.)
#if defined(__SANITIZE_THREAD__)
#define CORVANE_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(CORVANE_TEST_UNDER_TSAN)
inline constexpr bool UnderThreadSanitizer = true;
#else
inline constexpr bool UnderThreadSanitizer = false;
#endif

} // namespace testsupport
