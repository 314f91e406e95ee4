#include "DesktopServices.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

bool openDocument(const QString& nativePath)
{
    // The desktop's opener starts a viewer whatever the path names, and
    // reports success: refuse what it could not open ourselves.
    const QFileInfo info(nativePath);
    if (nativePath.isEmpty() || !info.isFile() || !info.isReadable())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace platform
