#pragma once

// The editor's user settings as the main window keeps them: the window keys
// (position, shrink and stay-on-top states), the host DAW choice, the
// working folder of the file dialogs and the name of the chosen keyboard
// port. GUI thread only.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

class EditorSettings {
public:
    EditorSettings();
    ~EditorSettings();

    // --- Window keys ----------------------------------------------------------
    struct WindowState {
        // Both present, or the position is not restored.
        std::optional<int> x;
        std::optional<int> y;
        bool shrunk = false;
        bool onTop = false;
    };
    // The shrink and stay-on-top states read true exactly when the stored
    // value is the integer 1.
    WindowState storedWindow() const;
    void saveWindow(const QPoint& place, bool shrunk, bool onTop);

    // --- Host DAW choice --------------------------------------------------------
    // "Other" first, then the detected hosts; the stored choice when listed,
    // else "Other" when nothing was detected, else the first detected host.
    void chooseDaw(const QStringList& detectedHosts);
    // Takes a listed host (else none) and remembers it.
    void applyDaw(const QString& name);
    QString daw() const { return m_chosenDaw; }
    QStringList daws() const { return m_dawList; }
    // A host DAW other than "Other" is chosen.
    bool isHostChosen() const;

    // --- Working folder ---------------------------------------------------------
    // The remembered folder when it exists, else the user's documents
    // folder, else the home folder.
    QString workingFolder() const;
    // Remembers the folder of a file just opened, saved or imported (only
    // when that folder exists).
    void saveWorkingFolder(const QString& filePath);

    // --- Keyboard port ----------------------------------------------------------
    // The name of the keyboard port last chosen (empty when none was
    // stored), and its remembering.
    QString portName() const;
    void savePortName(const QString& name);

private:
    std::unique_ptr<QSettings> m_settings;
    QStringList m_dawList;
    QString m_chosenDaw;
};
