/*
 * Defines the shared XML names as constants of static storage duration, which may be set up only
 * at program start, so static initialisers in other source files must not rely on them.
 */
#include "memory/BankFileKeys.h"

namespace BankFileKeys {
const QString Version = QStringLiteral("1.0");
const QString DocType = QStringLiteral("TK37_TK52CorvaneFile");
const QString Root = QStringLiteral("bank");
const QString VersionAttribute = QStringLiteral("version");
const QString TemplateNumber = QStringLiteral("templateNumber");
const QString BankInfo = QStringLiteral("bankInfo");
// A pattern, not a finished name: QString::arg puts the number in place of %1, so 7 gives
// editBuffTemplate7.
const QString EditBufferTemplate = QStringLiteral("editBuffTemplate%1");
const QString Template = QStringLiteral("template%1");
const QString DefaultTemplate = QStringLiteral("template");
const QString Name = QStringLiteral("name");
const QString ZpxiName = QStringLiteral("zpxiname");
const QString ControlType = QStringLiteral("controltype");
const QString DefaultKnob = QStringLiteral("controller");
const QString DisplayName = QStringLiteral("displayname");
const QString CcNumber = QStringLiteral("ccnumber");
const QString DisplayFormat = QStringLiteral("displayformat");
const QString RemoteNumber = QStringLiteral("remotenumber");
} // namespace BankFileKeys
