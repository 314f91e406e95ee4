#include "FakePlugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fakeplugin {

// The id is stored as decimal text, so a Param filled in by hand can carry an id that is no
// number.
Param param(qint64 id, const QByteArray& name, const QList<QByteArray>& groups)
{
    return Param {QByteArray::number(id), name, groups};
}

// The null third field leaves the parameter count to textOutput, which then reports params.size().
Instrument instrument(const QByteArray& name, const QList<Param>& params)
{
    return Instrument {name, params, QByteArray()};
}

// Settings left at their defaults produce no directive, because decode starts from a default
// Descriptor. Nothing is escaped: a line feed inside a name or raw line would begin a new
// directive.
QByteArray encode(const Descriptor& d)
{
    QByteArray out = QByteArray(Magic) + '\n';
    auto line = [&out](const char* keyword, const QByteArray& argument) {
        out += keyword;
        out += ' ';
        out += argument;
        out += '\n';
    };
    if (!d.countLine.isNull())
        line("count", d.countLine);
    for (const Instrument& instrument : d.instruments) {
        line("instrument", instrument.name);
        if (!instrument.paramCountLine.isNull())
            line("param-count", instrument.paramCountLine);
        for (const Param& p : instrument.params) {
            line("param", p.id + ' ' + p.name);
            for (const QByteArray& group : p.groups)
                line("group", group);
        }
    }
    // Needed only without raw lines, since decode switches to raw mode on the first "line"
    // directive anyway.
    if (d.rawOutput && d.rawLines.isEmpty())
        out += "raw-output\n";
    for (const QByteArray& raw : d.rawLines)
        line("line", raw);
    if (!d.writeText)
        out += "no-text-output\n";
    if (!d.structure.isEmpty()) {
        out += "structure-begin\n";
        out += d.structure;
        // The end marker must stand on a line of its own or decode would not recognise it. A
        // structure "<a/>" therefore comes back as "<a/>" plus a line feed.
        if (!d.structure.endsWith('\n'))
            out += '\n';
        out += "structure-end\n";
    }
    if (d.sleepMs > 0)
        line("sleep", QByteArray::number(d.sleepMs));
    if (d.busy)
        out += "busy\n";
    if (d.crash)
        out += "crash\n";
    if (d.exitCode != 0)
        line("exit", QByteArray::number(d.exitCode));
    return out;
}

bool decode(const QByteArray& bytes, Descriptor* d)
{
    *d = Descriptor();
    QList<QByteArray> lines = bytes.split('\n');
    // Dropping the carriage return lets files with CR LF line ends match the magic line and the
    // keywords.
    for (QByteArray& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    if (lines.isEmpty() || lines.first() != Magic)
        return false;
    bool inStructure = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& l = lines.at(i);
        // This test comes before the blank and comment checks, so such lines inside the structure
        // are kept as content.
        if (inStructure) {
            if (l == "structure-end")
                inStructure = false;
            else
                d->structure += l + '\n';
            continue;
        }
        if (l.isEmpty() || l.startsWith("//"))
            continue;
        const int space = l.indexOf(' ');
        const QByteArray keyword = space < 0 ? l : l.left(space);
        // A bare keyword yields an empty but non-null argument: "count" alone makes the count line
        // blank instead of restoring the real count.
        const QByteArray argument = space < 0 ? QByteArray("") : l.mid(space + 1);
        if (keyword == "instrument") {
            d->instruments.append(instrument(argument));
        } else if (keyword == "param-count" && !d->instruments.isEmpty()) {
            d->instruments.last().paramCountLine = argument;
        } else if (keyword == "param" && !d->instruments.isEmpty()) {
            // Only the first blank separates: "12 Cutoff Freq" gives id "12" and name "Cutoff
            // Freq".
            const int split = argument.indexOf(' ');
            Param p;
            p.id = split < 0 ? argument : argument.left(split);
            p.name = split < 0 ? QByteArray("") : argument.mid(split + 1);
            d->instruments.last().params.append(p);
        } else if (keyword == "group" && !d->instruments.isEmpty() && !d->instruments.last().params.isEmpty()) {
            d->instruments.last().params.last().groups.append(argument);
        } else if (keyword == "count") {
            d->countLine = argument;
        } else if (keyword == "line") {
            d->rawOutput = true;
            d->rawLines.append(argument);
        } else if (keyword == "raw-output") {
            d->rawOutput = true;
        } else if (keyword == "no-text-output") {
            d->writeText = false;
        } else if (keyword == "structure-begin") {
            inStructure = true;
        } else if (keyword == "sleep") {
            // Text that is not a number converts to 0, which means no wait.
            d->sleepMs = argument.toInt();
        } else if (keyword == "busy") {
            d->busy = true;
        } else if (keyword == "crash") {
            d->crash = true;
        } else if (keyword == "exit") {
            d->exitCode = argument.toInt();
        }
    }
    return true;
}

QByteArray textOutput(const Descriptor& d)
{
    QList<QByteArray> lines;
    if (d.rawOutput) {
        lines = d.rawLines;
    } else {
        lines.append(d.countLine.isNull() ? QByteArray::number(d.instruments.size()) : d.countLine);
        for (const Instrument& instrument : d.instruments) {
            lines.append(instrument.name);
            // An unnamed instrument is a single blank line without count or parameters, yet it is
            // included in the instrument count above.
            if (instrument.name.isEmpty())
                continue;
            lines.append(instrument.paramCountLine.isNull() ? QByteArray::number(instrument.params.size())
                                                            : instrument.paramCountLine);
            for (const Param& p : instrument.params) {
                lines.append(p.id);
                lines.append(p.name);
                lines.append(QByteArray::number(p.groups.size()));
                lines.append(p.groups);
            }
        }
    }
    QByteArray out;
    for (const QByteArray& l : qAsConst(lines))
        out += l + "\r\n";
    return out;
}

bool writePlugin(const QString& nativePath, const Descriptor& descriptor)
{
    // The result is not checked here because opening the file fails if the folder is missing.
    QDir().mkpath(QFileInfo(nativePath).absolutePath());
    QFile file(nativePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = encode(descriptor);
    return file.write(bytes) == bytes.size();
}

} // namespace fakeplugin
