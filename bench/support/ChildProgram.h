#pragma once

// A program a benchmark starts beside itself (a JACK server, the keyboard
// emulator, the editor, a MIDI peer), driven by line commands on its
// standard input. A program that has not ended by its own command (finish)
// is stopped by its pid when the object goes: asked with SIGTERM first, as
// a JACK server killed hard keeps its place in the machine's short list of
// servers.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class ChildProgram {
public:
    // A child whose output nobody reads writes it nowhere, so that it never
    // blocks on a full pipe (and so ends when asked to).
    ChildProgram(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                 bool readOutput = true);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

    // The next line of standard output that starts with `prefix`; empty at
    // the time-out.
    QByteArray lineStartingWith(const QByteArray& prefix, int timeoutMs);
    // Sends a command line and returns the first answer line that starts
    // with `answerPrefix`.
    QByteArray ask(const QByteArray& command, const QByteArray& answerPrefix, int timeoutMs = 10000);
    // Sends the command that ends the program and waits for its end; true
    // when it ended by itself (else the destructor stops it).
    bool finish(const QByteArray& command, int timeoutMs = 10000);

private:
    QProcess m_process;
};
