/*
 * Fills the caller's cell by the first case that applies, cutting text to the width of the widget
 * it goes into, and leaves the cell untouched when none applies.
 */
#include "LcdCellText.h"

#include "ui/InterfaceUtilities.h"

#include <QWidget>

bool lcdCellText(const QWidget* cell, bool otherDaw, int controlType, int ccNumber, const QString& displayName,
                 const QStringList& remotePath, LcdCell* result)
{
    // Made only where it is shown: the pages ask for many cells in a row.
    auto ccLine = [ccNumber] { return QString::asprintf("CC%03d\n", ccNumber); };
    if (otherDaw) {
        result->text = ccLine() + displayName;
        result->toolTip.clear();
        return true;
    }
    if (controlType == 0) {
        result->text = remotePath.isEmpty() ? QString() : elideToWidth(cell, remotePath.last(), cell->width());
        const QString tip = remotePath.join(QStringLiteral(" - "));
        // Compared after eliding: a path of one element that fits needs no tooltip, but the same
        // element cut short gets its full text here.
        result->toolTip = tip == result->text ? QString() : tip;
        return true;
    }
    if (controlType == 1) {
        const QString shown = elideToWidth(cell, displayName, cell->width());
        result->text = ccLine() + shown;
        result->toolTip = shown == displayName ? QString() : displayName;
        return true;
    }
    return false;
}
