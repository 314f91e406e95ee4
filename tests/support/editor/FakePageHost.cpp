/*
 * Hosts editor pages in a plain widget and answers their requests. addPage puts a page into a
 * stacked widget and binds its proxies through one factory to the given memory API, which the host
 * does not own and which must outlive it. Edit commands are recorded first and then passed to the
 * page shown, so the current page decides their effect. Message texts and saved paths are also
 * kept in public lists for the test to read.
 */
#include "tests/support/editor/FakePageHost.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"
#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"
#include "ui_EditorMainWindow.h"
#include "widgets/CFrame.h"

#include <QDir>
#include <QFileInfo>
#include <QStackedWidget>
#include <QWidget>

namespace editortest {

void makeProgramAreas(RemoteMemAPI& api)
{
    // Fills up to the count instead of adding a fixed number, so a repeated call appends no
    // further areas.
    while (api.areaCount() < MemAddress::AreaCount)
        api.appendArea();
    api.refreshDefaultTemplate();
}

FakePageHost::FakePageHost(RemoteMemAPI* api)
    : m_api(api)
    , m_factory(api)
    ,
    // The database in the folders the window gives it.
    m_zpxi(std::make_unique<ZPXiInfo>(programFolder(), programFolder(), userDataFolder()))
    , m_window(std::make_unique<QWidget>())
    , m_daw(AppDefinitions::OtherDAWName)
    , m_workingFolder(QDir::homePath())
{
    // The main window's palette and font, from the window's own form: the
    // pages inherit them, and the pickers take the font.
    {
        // The form lives for this block only; palette and font are copied as values and stay with
        // m_window.
        CFrame form;
        Ui::EditorMainWindow ui;
        ui.setupUi(&form);
        m_window->setPalette(form.palette());
        m_window->setFont(form.font());
    }
    fixPixelFont(m_window.get());
    // Owned by m_window as its Qt child, so the plain pointer is not deleted separately.
    m_stack = new QStackedWidget(m_window.get());
}

FakePageHost::~FakePageHost()
{
    // The pages go before the factory their proxies are bound to.
    m_window.reset();
}

void FakePageHost::addPage(QWidget* page)
{
    // The window's page area is as large as the pages' forms.
    const QSize form = page->size();
    // The size had to be read before this, because the stack sets the geometry of the pages it
    // holds.
    m_stack->addWidget(page);
    // Only the first page sizes the window; later ones are fitted into that area.
    if (m_stack->count() == 1) {
        m_stack->resize(form);
        m_window->resize(form);
    }
    bindMemProxies(&m_factory, page);
}

void FakePageHost::showPage(QWidget* page)
{
    // The page must have gone through addPage, as QStackedWidget switches only to widgets it
    // holds.
    m_stack->setCurrentWidget(page);
}

QWidget* FakePageHost::shownPage() const
{
    // Null until a page is added; an Edit command is then recorded and has no other effect.
    return m_stack->currentWidget();
}

QWidget* FakePageHost::hostWidget()
{
    return m_window.get();
}

void FakePageHost::saveWorkingFolder(const QString& filePath)
{
    savedFolders.append(filePath);
    // "/tmp/banks/a.Q7M" is recorded whole, while the working folder becomes "/tmp/banks".
    m_workingFolder = QFileInfo(filePath).absolutePath();
}

QMessageBox::StandardButton FakePageHost::criticalMessage(const QString& text, const QString& title,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton)
{
    // Recorded before exec() blocks, so whatever closes the box can already read the text. The
    // test has to arrange that closing beforehand, for example with a timer.
    messages.append(text);
    QMessageBox box(QMessageBox::Critical, title, text, buttons);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void FakePageHost::viewTemplate()
{
    // The loop runs on after a match: with several such pages the last one added is shown, with
    // none the current page stays.
    for (int i = 0; i < m_stack->count(); ++i)
        if (qobject_cast<EditorTemplate*>(m_stack->widget(i)))
            m_stack->setCurrentIndex(i);
}

void FakePageHost::viewLibrary()
{
    for (int i = 0; i < m_stack->count(); ++i)
        if (qobject_cast<EditorLibrary*>(m_stack->widget(i)))
            m_stack->setCurrentIndex(i);
}

void FakePageHost::editCopy()
{
    editCommands.append(QStringLiteral("copy"));
    // A template page copies without being asked, a library page only when canCopy() agrees; the
    // command is in the list either way.
    if (auto* templ = qobject_cast<EditorTemplate*>(shownPage()))
        templ->copyToClipboard();
    else if (auto* library = qobject_cast<EditorLibrary*>(shownPage()); library && library->canCopy())
        library->copyToClipboard();
}

void FakePageHost::editPaste()
{
    editCommands.append(QStringLiteral("paste"));
    // When a template page cannot paste, control falls to the second cast, which gives null for
    // it, so nothing is pasted.
    if (auto* templ = qobject_cast<EditorTemplate*>(shownPage()); templ && templ->canPaste())
        templ->pasteFromClipboard();
    else if (auto* library = qobject_cast<EditorLibrary*>(shownPage()); library && library->canPaste())
        library->pasteFromClipboard();
}

void FakePageHost::editInitialize()
{
    editCommands.append(QStringLiteral("initialize"));
    // As with copy, only the library page is asked first.
    if (auto* templ = qobject_cast<EditorTemplate*>(shownPage()))
        templ->initializeTemplate();
    else if (auto* library = qobject_cast<EditorLibrary*>(shownPage()); library && library->canInitialize())
        library->initializeTemplate();
}

} // namespace editortest
