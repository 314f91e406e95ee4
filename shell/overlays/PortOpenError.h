#pragma once

#include "EditorOverlap.h"

#include "ui_PortOpenError.h"

// Names the keyboard whose MIDI ports could not be opened.
class PortOpenError : public EditorOverlap, public Ui::PortOpenError {
    Q_OBJECT

public:
    PortOpenError(EditorMainWindow* mainWindow, const QString& portName);
};
