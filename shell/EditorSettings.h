#pragma once

// The editor's user settings as the main window keeps them: the window keys
// (position, shrink and stay-on-top states), the host DAW choice and the
// working folder of the file dialogs. The keyboard port's key is read and
// written by the port choice through store(). GUI thread only.

#include <QPoint>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class EditorSettings {
public:
    EditorSettings();
    ~EditorSettings();

    QSettings& store() { return *m_settings; }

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

private:
    std::unique_ptr<QSettings> m_settings;
    QStringList m_dawList;
    QString m_chosenDaw;
};
