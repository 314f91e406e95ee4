// Knob and template documents from the clipboard or a drop, pasted into the
// edit buffer as the pages paste them (the knob document through
// KnobClipboardDocument::paste, the template document parsed with
// BankFile::parseDocument and read with BankFile::readTemplate), and their
// "number" and "banknumber" attributes.
//
// Checked: data that is no readable document writes nothing; a paste writes
// only the knob or template it was aimed at; what was pasted copies and
// pastes elsewhere to the same values; the knob index is -1 or a knob.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/MemorySnapshot.h"

#include "memory/BankFile.h"
#include "memory/RemoteMemAPI.h"

#include <QDomDocument>

#include <cstdint>
#include <memory>

namespace {

const QList<int> AllAreas = fuzz::FilledMemory::editorAreas();

RemoteMemAPI& freshMemory()
{
    static fuzz::FilledMemory memory;
    memory.restore();
    return memory.api();
}

// The memory with one knob's or template's lines taken out, as lines to
// say what differs.
QStringList allBut(RemoteMemAPI& api, int templ, int knob)
{
    // The flags go: a paste marks the file edited.
    QStringList lines = memtest::memoryLines(api, AllAreas).mid(5);
    const QString prefix = knob < 0 ? QStringLiteral("area 0 template %1 ").arg(templ)
                                    : QStringLiteral("area 0 template %1 knob %2 ").arg(templ).arg(knob);
    QStringList kept;
    for (const QString& line : lines) {
        if (!line.startsWith(prefix))
            kept << line;
    }
    return kept;
}

void checkOnlyChanged(RemoteMemAPI& api, const QByteArray& before, int templ, int knob, const char* what)
{
    if (fuzz::digestAllBut(api, AllAreas, templ, knob) != before) {
        // Every input starts from the same memory: a second one shows it.
        fuzz::FilledMemory start;
        fuzz::fail(what, memtest::firstDifference(allBut(start.api(), templ, knob), allBut(api, templ, knob)));
    }
}

bool readable(const QByteArray& bytes)
{
    return BankFile::parseDocument(bytes, nullptr, nullptr, nullptr);
}

void pasteKnob(const QByteArray& bytes)
{
    RemoteMemAPI* api = &freshMemory();
    const int index = KnobClipboardDocument::knobIndex(bytes);
    fuzz::check(index >= -1 && index < MemAddress::KnobCount, "knob index out of range", QString::number(index));

    const int templ = 7;
    const int knob = 4;
    const QByteArray before = fuzz::memoryDigest(*api, AllAreas);
    const QByteArray othersBefore = fuzz::digestAllBut(*api, AllAreas, templ, knob);
    const bool complete = KnobClipboardDocument::paste(*api, bytes, templ, knob);
    if (!readable(bytes)) {
        fuzz::check(!complete, "an unreadable knob document counts as pasted");
        fuzz::check(fuzz::memoryDigest(*api, AllAreas) == before, "an unreadable knob document changed the memory");
        return;
    }
    checkOnlyChanged(*api, othersBefore, templ, knob, "a knob paste wrote outside its knob");

    // Copy the pasted knob and paste it into another one.
    const QByteArray copied = KnobClipboardDocument::write(*api, templ, knob);
    fuzz::check(KnobClipboardDocument::knobIndex(copied) == knob, "a copied knob does not carry its index");
    fuzz::check(KnobClipboardDocument::paste(*api, copied, 30, 11), "a copied knob does not paste");
    fuzz::check(
        memtest::knobLines(*api, 0, 30, 11) == memtest::knobLines(*api, 0, templ, knob),
        "a copied knob pastes to other values",
        memtest::firstDifference(memtest::knobLines(*api, 0, templ, knob), memtest::knobLines(*api, 0, 30, 11)));
}

void pasteTemplate(const QByteArray& bytes)
{
    RemoteMemAPI* api = &freshMemory();
    TemplateClipboardDocument::number(bytes);
    TemplateClipboardDocument::bankNumber(bytes);

    const int row = 12;
    const QByteArray before = fuzz::memoryDigest(*api, AllAreas);
    const QByteArray othersBefore = fuzz::digestAllBut(*api, AllAreas, row, -1);
    QDomDocument document;
    QString error;
    int line = 0;
    if (!BankFile::parseDocument(bytes, &document, &error, &line)) {
        fuzz::check(document.documentElement().isNull(), "a refused document leaves a tree");
        fuzz::check(fuzz::memoryDigest(*api, AllAreas) == before, "parsing a template document changed the memory");
        return;
    }
    BankFile::readTemplate(*api, document.documentElement(), 0, row);
    checkOnlyChanged(*api, othersBefore, row, -1, "a template paste wrote outside its template");

    const QByteArray copied = TemplateClipboardDocument::write(*api, 0, row);
    fuzz::check(TemplateClipboardDocument::number(copied) == row && TemplateClipboardDocument::bankNumber(copied) == 0,
                "a copied template does not carry its row and area");
    QDomDocument again;
    fuzz::check(BankFile::parseDocument(copied, &again, &error, &line), "a copied template is unreadable", error);
    fuzz::check(BankFile::readTemplate(*api, again.documentElement(), 0, 40), "a copied template does not paste");
    fuzz::check(memtest::templateLines(*api, 0, 40) == memtest::templateLines(*api, 0, row),
                "a copied template pastes to other values",
                memtest::firstDifference(memtest::templateLines(*api, 0, row), memtest::templateLines(*api, 0, 40)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    pasteKnob(bytes);
    pasteTemplate(bytes);
    return 0;
}
