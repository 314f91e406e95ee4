#pragma once

#include "EditorOverlap.h"

#include "ui_Setup.h"

#include <QStringList>

// The set-up overlay: the keyboard's MIDI port and the host DAW, chosen in
// two pull-downs and applied by the main window only on OK.
class Setup : public EditorOverlap, public Ui::Setup {
    Q_OBJECT

public:
    explicit Setup(EditorMainWindow* mainWindow);

    int chosenPortIndex() const { return m_portIndex; }
    QString chosenDAWName() const { return m_chosenDaw; }

public slots:
    void decideClose();
    void popupMidiPort();
    void popupDAWName();
    void emulateOKPressing();
    void emulateClosePressing();

private:
    int m_portIndex = 0;
    QStringList m_portNames;
    QString m_chosenDaw;
    QStringList m_dawList;
};
