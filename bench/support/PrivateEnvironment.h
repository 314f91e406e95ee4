#pragma once

// Folders of a measured program's own, so that it neither reads nor writes
// the caller's settings, data, lock or temporary files: a home (settings and
// data derive from it), a private runtime folder and a temporary folder,
// removed again with this object.

#include <QProcessEnvironment>
#include <QTemporaryDir>

class PrivateEnvironment {
public:
    PrivateEnvironment();
    bool valid() const { return m_root.isValid(); }
    // The caller's environment with the folders put in place; the caller
    // adds its own choices (platform, MIDI system).
    QProcessEnvironment& environment() { return m_environment; }
    const QProcessEnvironment& environment() const { return m_environment; }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
};
