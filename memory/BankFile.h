#pragma once

#include "memory/MemAddress.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

class QFile;
class QIODevice;
class QMimeData;
class RemoteMemAPI;

// Reading and writing the bank file (XML, suffix "Q7M") and the template and
// knob elements it is made of, one parameter at a time through RemoteMemAPI.
// Everything here runs on the GUI thread.
//
// A bank file holds the 50 templates of one area ("template1".."template50"),
// the 50 templates of the edit buffer ("editBuffTemplate1".."50") and area 0's
// current template number ("bankInfo"/"templateNumber"), under the DOCTYPE
// "TK37_TK52CorvaneFile" and the root "bank" version "1.0".
namespace BankFile {

// Loads a bank file. wholeState false: the "template%1" elements into
// `area` (factory bank: 8, import: 4). wholeState true (open; the caller
// passes area 1): the stored templates into `area`, the current template
// number into area 0 and the edit buffer into area 0.
// Sending to the keyboard is off while loading and on again afterwards; the
// loaded values notify their observers but do not set fileEditFlag.
// On failure the memory is exactly as before the call (the backups in areas
// 6 and 7, which must exist, are copied back) and the message is one of
// "File was not found.", "File could not be opened." (also for a file larger
// than any bank could be, and for anything but a regular file: a folder, a
// device or a named pipe is refused without waiting, whatever the name
// named when the caller looked), "Parse error at line N. (...)", "File is not an
// editor file.", "Root tag ID name is different.", "It doesn't correspond to
// this version.", "Parameter is not found." or "Parameter is out of range:
// <what>." for a value the memory cannot hold (see the readers below), which
// names the first such value: its element path, the value and what the
// memory holds, e.g. "template17/knobA2/ccnumber = 300 (0 to 127)".
// A load that succeeds leaves nothing of what the memory held before in the
// areas it reads.
bool load(RemoteMemAPI& api, int area, QFile* file, bool wholeState, QString* message);

// Writes a bank file of `area` (with area 0 as edit buffer) to the device,
// which must not be open yet. A QFile (or QSaveFile) is written through a
// QSaveFile: the old file is replaced only once the whole new file is on
// disk. On any failure (the device cannot be opened, a write or the final
// commit fails) the message is "Failed in the file writing." and the result
// false; the memory is only read.
bool save(RemoteMemAPI& api, int area, QIODevice* device, QString* message);

// The root element (default "bank") with the 50 template elements of the
// area, and with withEditBuffer also the edit-buffer templates and bankInfo.
// The element is not appended to the document.
QDomElement writeBank(RemoteMemAPI& api, QDomDocument& document, int area, const QString& rootName,
                      bool withEditBuffer);
// A template element (default name "template"): name, zpxiname, controltype
// and the knob elements "knobA1".."knobD3".
QDomElement writeTemplate(RemoteMemAPI& api, QDomDocument& document, int area, int templ, const QString& elementName);
// A knob element (default name "controller"): displayname, ccnumber,
// displayformat, remotenumber.
QDomElement writeKnob(RemoteMemAPI& api, QDomDocument& document, int area, int templ, int knob,
                      const QString& elementName);
// Appends <tag>value</tag> with the parameter's decimal value or text.
void appendIntChild(RemoteMemAPI& api, QDomDocument& document, QDomElement& parent, const QString& tag,
                    const MemAddress& address);
void appendTextChild(RemoteMemAPI& api, QDomDocument& document, QDomElement& parent, const QString& tag,
                     const MemAddress& address);

// Readers. Elements are found by name (the first child element of that name
// counts). Each reads everything it can and returns true only when every
// element was found; an element that is missing leaves its parameter as it
// was. Values are read by what the memory holds:
// - template and instrument names whole, whatever their length;
// - a knob's display name cut to the 15 characters a knob holds (never
//   parting a surrogate pair);
// - a number's text that is no number as 0.
// A value the memory cannot hold otherwise (a number outside its parameter's
// range, a remote parameter id over 9 characters) refuses the reading: these
// readers then write nothing at all and return false, and `refusal` names
// the value ("<element path>/<field> = <value> (<minimum> to <maximum>)" or
// "<element path>/<field> has <n> characters (at most 9)").
bool readTemplates(RemoteMemAPI& api, const QDomElement& root, int area, bool editBuffer, QString* refusal = nullptr);
bool readTemplate(RemoteMemAPI& api, const QDomElement& element, int area, int templ, QString* refusal = nullptr);
bool readKnob(RemoteMemAPI& api, const QDomElement& element, int area, int templ, int knob, QString* refusal = nullptr);
// The first child element `tag`: its text (lower-cased for "remotenumber")
// is written with setString; false, writing nothing, when it is missing or
// refused.
bool readTextChild(RemoteMemAPI& api, const QDomElement& parent, const QString& tag, const MemAddress& address);
// The same as a decimal integer (text that is not a number reads as 0).
bool readIntChild(RemoteMemAPI& api, const QDomElement& parent, const QString& tag, const MemAddress& address);

// Parses outside XML (with namespace processing) into the document, after
// checking that its size, nesting depth and node count are within what a
// bank could ever need (XmlInput.h): a hostile document never becomes a
// tree. On failure the document is left empty and errorText/errorLine say
// what and where. Use it for clipboard and drag data.
bool parseDocument(const QByteArray& data, QDomDocument* document, QString* errorText, int* errorLine);

} // namespace BankFile

// The clipboard and drag document of one knob: DOCTYPE "TK37_TK52_CorvaneKnob",
// root "controller" with the attribute "number" = the knob index.
namespace KnobClipboardDocument {
extern const QString DocType; // "TK37_TK52_CorvaneKnob"
extern const QString MimeType; // "application/x-varelo-tk-remote-knob"
extern const QString NumberAttribute; // "number"

// Knob `knob` of template `templ` of area 0, serialised with indentation 1.
QByteArray write(RemoteMemAPI& api, int templ, int knob);
// The document in new mime data under MimeType (owned by the caller).
QMimeData* mimeData(RemoteMemAPI& api, int templ, int knob);
// Reads the document's knob into knob `knob` of template `templ` of area 0
// (the document's own "number" does not redirect it), by the readers' rules
// (BankFile::readKnob). Data that is not a readable document, or that holds
// a value the knob cannot hold, writes nothing. True when all four values
// were found and read.
bool paste(RemoteMemAPI& api, const QByteArray& data, int templ, int knob);
// The document's "number" when present and 0..11, else -1.
int knobIndex(const QByteArray& data);
} // namespace KnobClipboardDocument

// The clipboard and drag document of one template: DOCTYPE
// "TK37_TK52_CorvaneTemplate", root "template" with the attributes "number"
// (the template row) and "banknumber" (the memory area it was taken from).
namespace TemplateClipboardDocument {
extern const QString DocType; // "TK37_TK52_CorvaneTemplate"
extern const QString MimeType; // "application/x-varelo-tk-remote-template"
extern const QString NumberAttribute; // "number"
extern const QString BankNumberAttribute; // "banknumber"

// Template `row` of `area`, serialised with indentation 1.
QByteArray write(RemoteMemAPI& api, int area, int row);
QMimeData* mimeData(RemoteMemAPI& api, int area, int row);
// The attribute as a decimal integer when present, else -1 (no range check).
int number(const QByteArray& data);
int bankNumber(const QByteArray& data);
} // namespace TemplateClipboardDocument
