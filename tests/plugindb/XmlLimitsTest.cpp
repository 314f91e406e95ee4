// Bounds on XML from outside: documents that declare entities (or anything
// else in an internal subset) are refused before anything is expanded, by
// every reader of the plug-in database.

#include "plugindb/XmlLimits.h"
#include "ZPXiInfoTestPeer.h"

#include "tests/support/plugindb/PluginDbFixture.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A document type declaration with an internal subset, and the text that
// references what it declares, for a document whose root is root.
struct Refused {
    const char* what;
    QByteArray subset;
    QByteArray references;

    QByteArray document(const QByteArray& root) const
    {
        return subset + "\n<" + root + ">" + references + "</" + root + ">";
    }
};

QList<Refused> refusedForms(const QByteArray& root)
{
    QByteArray nested = "<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= 10; ++level) {
        nested += "<!ENTITY e" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            nested += "&e" + QByteArray::number(level - 1) + ";";
        nested += "\">";
    }
    const QByteArray doctype = "<!DOCTYPE " + root + " [";
    return {
        // One 4,000-character entity referenced 20,000 times.
        {"many references", doctype + "<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>",
         QByteArray("&e;").repeated(20000)},
        // Ten levels, each referencing the one below ten times.
        {"nested references", doctype + nested + "]>", "&e10;"},
        {"parameter entity", doctype + "<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>", "&e;"},
        {"attribute default", doctype + "<!ATTLIST " + root + " name CDATA \"Injected\">]>", ""},
        {"empty subset", doctype + "]>", ""},
    };
}

class XmlLimitsTest : public PluginDbFixture {};

} // namespace

TEST(XmlLimits, EntityDeclaringDocumentsAreRefusedBeforeExpansion)
{
    const double before = peakMegabytes();
    for (const Refused& form : refusedForms("ZPXParametersStructure")) {
        const double cpu = threadCpuMs();
        QDomDocument document;
        EXPECT_FALSE(parseBoundedXml(form.document("ZPXParametersStructure"), &document)) << form.what;
        EXPECT_TRUE(document.documentElement().isNull()) << form.what;
        EXPECT_LT(threadCpuMs() - cpu, 1000.0) << form.what;
    }
    EXPECT_LT(peakMegabytes() - before, 64.0);

    // A document type with only a name, or an external identifier (whose
    // quotes may hold a bracket), declares nothing and is read.
    QDomDocument document;
    EXPECT_TRUE(parseBoundedXml("<!DOCTYPE ZPXParametersStructure><ZPXParametersStructure/>", &document));
    EXPECT_TRUE(parseBoundedXml("<!DOCTYPE x SYSTEM \"a[1].dtd\"><x/>", &document));
    EXPECT_TRUE(parseBoundedXml("<x>&amp;&#65;</x>", &document));
}

TEST_F(XmlLimitsTest, SearchPathDatabaseAndPresetFilesDeclaringEntitiesAreNotRead)
{
    writeFile("C:\\P\\Synth.dll", "12345");
    const double before = peakMegabytes();
    const double cpu = threadCpuMs();

    // The host's search-path file: the entity is referenced where folders
    // would be read.
    for (const Refused& form : refusedForms("Zpx2xPlugins")) {
        QByteArray xml = searchPathsXml({{"D:\\", "Zpx"}});
        xml.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", form.subset);
        xml.replace("<Zpx2xPlugins>\n", "<Zpx2xPlugins>\n" + form.references);
        const QString file = m_root.writeFile("paths.xml", xml);
        ZPXiInfo info(QDir(CORVANE_FINDER_DIR), QDir(m_program), QDir(m_userData));
        ZPXiInfoTestPeer(info).readZpx2SearchPaths(file);
        EXPECT_TRUE(ZPXiInfoTestPeer(info).zpx2Folders().isEmpty()) << form.what;
    }

    // The database and the preset list, each otherwise plain and readable.
    const QFileInfo plugin(native("C:\\P\\Synth.dll"));
    const QByteArray entry = "<zpxi name=\"Synth\" path=\"C:\\P\\Synth.dll\" time=\""
        + plugin.lastModified().toString(Qt::ISODate).toUtf8() + "\" size=\"5\" version=\"2\">"
        + "<parameter id=\"00000000001\" name=\"P\"/></zpxi>";
    for (const Refused& form : refusedForms("ZPXiDatabase")) {
        m_root.writeFile("userdata/ZPXiDatabase.xml",
                         form.subset + "\n<dawlist><daw name=\"D\">" + form.references + entry + "</daw></dawlist>");
        auto info = makeInfo();
        info->prepareScan("D");
        EXPECT_TRUE(info->parameterList("Synth").isEmpty()) << form.what;
    }
    for (const Refused& form : refusedForms("ZPXiPreset")) {
        writePresets(form.subset + "\n<zpxilist>" + form.references
                     + "<zpxi name=\"Preset\"><parameter id=\"00000000002\" name=\"P\"/></zpxi></zpxilist>");
        EXPECT_TRUE(makeInfo()->parameterList("Preset").isEmpty()) << form.what;
    }
    EXPECT_LT(threadCpuMs() - cpu, 5000.0);
    EXPECT_LT(peakMegabytes() - before, 64.0);

    // The same files without the subset are read.
    writePresets("<!DOCTYPE ZPXiPreset>\n<zpxilist><zpxi name=\"Preset\"><parameter id=\"00000000002\" name=\"P\"/>"
                 "</zpxi></zpxilist>");
    EXPECT_EQ(makeInfo()->parameterList("Preset").size(), 1);
    m_root.writeFile("userdata/ZPXiDatabase.xml",
                     "<!DOCTYPE ZPXiDatabase>\n<dawlist><daw name=\"D\">" + entry + "</daw></dawlist>");
    auto info = makeInfo();
    info->prepareScan("D");
    EXPECT_EQ(info->parameterList("Synth").size(), 1);
}
