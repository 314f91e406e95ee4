#pragma once

// The text of one LCD cell, shared by the template page's 12 knob cells and
// the library page's preview.

#include <QString>
#include <QStringList>

class QWidget;

struct LcdCell {
    QString text;
    QString toolTip;
};

// The cell for one knob. otherDaw: no host DAW is chosen, so every knob is
// shown as "CC%03d\n" and the full display name, without tooltip. Otherwise
// controlType 0 shows the last element of the knob's remote parameter path
// (elided to the cell's width; empty when the path is empty) with the whole
// path joined by " - " as tooltip, and controlType 1 shows "CC%03d\n" with
// the elided display name, the full name as tooltip. The tooltip is empty
// when it would repeat the cell text. Any other control type gives false:
// the cell keeps what it shows.
bool lcdCellText(const QWidget* cell, bool otherDaw, int controlType, int ccNumber, const QString& displayName,
                 const QStringList& remotePath, LcdCell* result);
