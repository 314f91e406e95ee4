/*
 * Settings are opened in one of two ways, chosen by a process-wide root string. While it is empty,
 * Qt finds the file itself; once keepToolkitSettingsIn has filled it, the file is named outright,
 * because Qt's own lookup then leads to the toolkit's folder. Reading integers is independent of
 * this and accepts numbers and decimal text alike.
 */
#include "UserSettings.h"

#include <QFileInfo>

namespace platform {

namespace {

// The folder that held the native format's user settings before
// keepToolkitSettingsIn moved that format elsewhere; empty until then.
QString& ownSettingsRoot()
{
    static QString root;
    return root;
}

} // namespace

void keepToolkitSettingsIn(const QString& folder)
{
    // Where Qt puts them now: <root>/<organisation>/<application>.conf.
    const QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SettingsOrganisation),
                          QStringLiteral("probe"));
    // The first absolutePath turns <config>/Varelo/probe.conf into <config>/Varelo, the second
    // into <config>. Only the first call stores it: on a later one the probe would already report
    // the redirected folder.
    if (ownSettingsRoot().isEmpty())
        ownSettingsRoot() = QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

std::unique_ptr<QSettings> openUserSettings(const QString& application)
{
    if (!ownSettingsRoot().isEmpty()) {
        return std::make_unique<QSettings>(ownSettingsRoot() + QLatin1Char('/')
                                               + QString::fromLatin1(SettingsOrganisation) + QLatin1Char('/')
                                               + application + QStringLiteral(".conf"),
                                           QSettings::NativeFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(SettingsOrganisation), application);
}

std::optional<int> settingsInt(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    int result = 0;
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // A LongLong of 4294967297 would otherwise pass as 1.
        result = value.toInt(&ok);
        // toInt truncates a too large value without saying so.
        if (ok && value.toLongLong() != result)
            ok = false;
        break;
    case QMetaType::QString:
        // Base 10 refuses "0x10" and reads "010" as ten; empty or overflowing text clears ok.
        result = value.toString().toInt(&ok, 10);
        break;
    case QMetaType::QByteArray:
        result = value.toByteArray().toInt(&ok, 10);
        break;
    default:
        break;
    }
    if (!ok)
        return std::nullopt;
    return result;
}

} // namespace platform
