#pragma once

#include <QString>

// The XML names of the bank file and of the template and knob elements that
// the clipboard documents share with it.
namespace BankFileKeys {
extern const QString Version; // "1.0": written, and the highest read
extern const QString DocType; // "TK37_TK52CorvaneFile"
extern const QString Root; // "bank"
extern const QString VersionAttribute; // "version"
extern const QString TemplateNumber; // "templateNumber" (inside bankInfo)
extern const QString BankInfo; // "bankInfo"
extern const QString EditBufferTemplate; // "editBuffTemplate%1", %1 = 1..50
extern const QString Template; // "template%1", %1 = 1..50
extern const QString DefaultTemplate; // "template": default template element name
extern const QString Name; // "name"
extern const QString ZpxiName; // "zpxiname"
extern const QString ControlType; // "controltype"
extern const QString DefaultKnob; // "controller": default knob element name
extern const QString DisplayName; // "displayname"
extern const QString CcNumber; // "ccnumber"
extern const QString DisplayFormat; // "displayformat"
extern const QString RemoteNumber; // "remotenumber"
} // namespace BankFileKeys
