#pragma once

// A small streaming XML writer for the database: UTF-8, indented by four
// spaces per level (down to MaxIndentedLevels), empty elements closed as
// "<name/>", no XML declaration.
// It writes in large blocks, which keeps a database of hundreds of thousands
// of parameters quick to save.
//
// Texts are escaped; characters that XML cannot hold (control characters
// other than tab, line feed and carriage return, lone surrogates, U+FFFE and
// U+FFFF) are left out, so whatever a plug-in calls itself, the file stays
// readable.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

class XmlOutput {
public:
    // Levels written on lines of their own, indented; deeper elements
    // follow each other on one line.
    static constexpr int MaxIndentedLevels = 128;

    explicit XmlOutput(QIODevice* device);

    void writeDocType(const QString& name);
    void startElement(const QString& name);
    void attribute(const QString& name, const QString& value);
    void endElement();
    void characters(const QString& text);
    void comment(const QString& text);
    void processingInstruction(const QString& target, const QString& data);
    // Closes every open element and writes out what is buffered; false when
    // the device refused data at any point.
    bool finish();

private:
    void closeStartTag();
    void newLine(int depth);
    void newLineUnlessInText();
    void append(const QString& text, bool inAttribute);
    void appendAscii(const char* text) { m_buffer.append(text); }
    void flushIfFull();

    struct Level {
        QString name;
        bool hasText = false;
    };

    QIODevice* m_device;
    QByteArray m_buffer;
    QVector<Level> m_open;
    bool m_startTagOpen = false;
    bool m_atStart = true;
    bool m_failed = false;
};
