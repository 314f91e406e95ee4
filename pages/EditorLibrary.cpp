/*
 * Connects two template lists and a knob preview to areas of the editor's memory. Notifiers report
 * changed memory fields and refill the lists or the preview, so an operation can write to memory
 * and let the display follow. Selecting a list points the preview at that list's area and row. The
 * library edit flag ties the steps together: initialising a template raises it, decide carries the
 * working copy over when it is 1 and then clears it, and revoke clears it without carrying
 * anything over.
 */
#include "EditorLibrary.h"

#include "LcdCellText.h"
#include "PageHost.h"
#include "widgets/CSimpleNotifier.h"

#include "ui/AppDefinitions.h"
#include "ui/FlashFrame.h"
#include "ui/InterfaceUtilities.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "plugindb/ZPXiInfo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMimeData>

namespace {

// The memory may grow to this many areas before importing stops.
const int ImportAreaLimit = 128;

const QString FileSelectCaption = QStringLiteral("File Select");

// "knobA1" .. "knobD3" for knob 0..11 in knob order (A1, B1, C1, D1, A2 ..).
QString knobName(int knob)
{
    // The letter runs fastest: knob 5 gives 5 % 4 = 1, "B", and 5 / 4 + 1 = 2, so "knobB2".
    return QStringLiteral("knob") + QChar(QLatin1Char("ABCD"[knob % 4])) + QString::number(knob / 4 + 1);
}

} // namespace

EditorLibrary::EditorLibrary(PageHost* host)
    : CFrame(nullptr, Qt::WindowFlags())
    , m_host(host)
    , m_api(host->memApi())
    , m_openFileDialog([](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, start, filter);
    })
{
    setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("EditorLibrary"));
    fixPixelFonts(this);
    installFilterRecursively(host->hostWidget(), this);

    listImport->setScrollBar(scrollImport);
    listTemplate->setScrollBar(scrollTemplate);
    // Blank rows up front, one per template in each list: fillList sets rows by index and never
    // appends one.
    for (int i = 0; i < MemAddress::TemplateCount; ++i) {
        listTemplate->appendRow(QStringList(QString()));
        listImport->appendRow(QStringList(QString()));
    }

    createNotifiers();
    // Must keep the order of knobName, because updatePreview uses one index for the cell and its
    // notifiers: index 5 is txtKnobB2 here and "knobB2" there.
    m_previewCells = {txtKnobA1, txtKnobB1, txtKnobC1, txtKnobD1, txtKnobA2, txtKnobB2,
                      txtKnobC2, txtKnobD2, txtKnobA3, txtKnobB3, txtKnobC3, txtKnobD3};

    connect(listImport, &QAbstractSlider::valueChanged, this, &EditorLibrary::updateImportTemplateNumber);
    connect(listImport, &CListView::listSelected, this, &EditorLibrary::setSelectedBank);
    connect(listTemplate, &CListView::listSelected, this, &EditorLibrary::setSelectedBank);
    connect(listTemplate, &QAbstractSlider::valueChanged, this, &EditorLibrary::updateTemplateNumber);
    // decide has a defaulted reset argument: only the row and no argument
    // are passed on.
    connect(listTemplate, &CListView::itemDoubleClick, this, [this](int templ) { decide(templ); });
    connect(btnOK, &QAbstractButton::clicked, this, [this] { decide(); });
    connect(btnCancel, &QAbstractButton::clicked, this, &EditorLibrary::revoke);
    connect(btnFileOpen, &QAbstractButton::clicked, this, &EditorLibrary::importBank);
    connect(btnImport, &QAbstractButton::clicked, this, &EditorLibrary::importTemplate);

    // Enter is the keypad's key and Return the main one, so both are needed for OK.
    // setShortcutsEnabled finds these actions again by the same key texts; a key added here has to
    // be added there too.
    const struct {
        const char* key;
        void (EditorLibrary::*slot)();
    } keys[] = {{"Enter", &EditorLibrary::emulateOKPressing},
                {"Return", &EditorLibrary::emulateOKPressing},
                {"Esc", &EditorLibrary::emulateCancelPressing}};
    for (const auto& key : keys) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QLatin1String(key.key), QKeySequence::PortableText));
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, key.slot);
        addAction(action);
        m_keyActions.append(action);
    }

    // Events of both lists pass through this page's eventFilter before the lists handle them.
    listImport->installEventFilter(this);
    listTemplate->installEventFilter(this);
}

// Host and memory API are borrowed and not deleted here; the key actions go with the page as its
// Qt children.
EditorLibrary::~EditorLibrary() = default;

void EditorLibrary::createNotifiers()
{
    m_libraryEditFlag = new CSimpleNotifier(QStringLiteral("libraryEditFlag"), this);
    m_fileEditFlag = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    m_currentTemplateNumber = new CSimpleNotifier(QStringLiteral("currentTemplateNumber"), this);
    m_currentTemplateNumber->setAddressIndex(0, 0);

    // One notifier per row and area, with the area at address position 0 and the template at
    // position 1. A change of a single name refills the whole list of its area.
    for (int area : {MemAddress::LibraryArea, MemAddress::ImportArea}) {
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            auto* notifier = new CSimpleNotifier(QStringLiteral("templateName"), this);
            notifier->setAddressIndex(area, 0);
            notifier->setAddressIndex(t, 1);
            connect(notifier, &CSimpleNotifier::update, this,
                    area == MemAddress::LibraryArea ? &EditorLibrary::updateTemplateList
                                                    : &EditorLibrary::updateImportTemplateList);
        }
    }

    // The template position is not set here: it comes from setMemProxyTemplate on framePreview,
    // which the notifiers follow as its children. The library area is the start value, matching
    // m_bankSelected, until setSelectedBank switches it.
    auto previewNotifier = [this](const QString& name) {
        auto* notifier = new CSimpleNotifier(name, framePreview);
        notifier->setAddressIndex(MemAddress::LibraryArea, 0);
        connect(notifier, &CSimpleNotifier::update, this, &EditorLibrary::updatePreview);
        return notifier;
    };
    m_previewZpxiName = previewNotifier(QStringLiteral("zpxiName"));
    m_previewControlType = previewNotifier(QStringLiteral("controlType"));
    // Each pass appends once to all three vectors, which keeps them the same length and in step.
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        const QString knob = knobName(k);
        m_previewRemoteNumbers.append(previewNotifier(knob + QStringLiteral("/remoteNumber")));
        m_previewCcNumbers.append(previewNotifier(knob + QStringLiteral("/ccNumber")));
        m_previewDisplayNames.append(previewNotifier(knob + QStringLiteral("/displayName")));
    }
}

void EditorLibrary::setOpenFileDialog(OpenFileDialog dialog)
{
    // The function must not be empty: importBank calls it without a test, and an empty
    // std::function throws when called.
    m_openFileDialog = std::move(dialog);
}

// --- Memory access ----------------------------------------------------------

int EditorLibrary::intParameter(int area, int templ, int item, int subField) const
{
    return m_api->valueRange(MemAddress(area, templ, item, subField)).value();
}

QString EditorLibrary::textParameter(int area, int templ, int item, int subField) const
{
    return m_api->string(MemAddress(area, templ, item, subField));
}

void EditorLibrary::setLibraryEdited(int flag)
{
    // 1 makes decide take the working copy over; 0 makes it change the current template number and
    // nothing else in the memory.
    m_api->setInt(MemAddress(MemAddress::LibraryEditFlag), flag);
}

// --- Operations of the main window -----------------------------------------

bool EditorLibrary::canImport() const
{
    // At 127 areas an import may still start, at 128 no longer.
    return m_api->areaCount() < ImportAreaLimit;
}

bool EditorLibrary::canPaste() const
{
    if (!m_bankSelected)
        return false;
    // The clipboard may have no data object, hence the null test. Only the format is checked here,
    // not what the document contains.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(AppDefinitions::TemplateMimeType);
}

void EditorLibrary::selectTemplateRow(int n)
{
    scrollTemplate->setValue(n);
    // When the row really changes, valueChanged also moves the preview through
    // updateTemplateNumber.
    listTemplate->setValue(n);
    listTemplate->adjustScroll();
}

void EditorLibrary::refreshLists()
{
    updateImportTemplateList();
    updateTemplateList();
    // The button and file name go by this memory flag, but the import list goes by m_importLoaded.
    // importBank therefore sets both before it calls refreshLists.
    const bool imported = intParameter(MemAddress::ImportArea, MemAddress::BankAvailableFlag, -1) != 0;
    btnImport->setVisible(imported);
    txtFileName->setVisible(imported);
}

void EditorLibrary::resetView()
{
    refreshLists();
    // Set directly, because the list sends no valueChanged while its row stays the same.
    setMemProxyTemplate(framePreview, listTemplate->value());
    scrollImport->setValue(0);
    listImport->setValue(0);
}

void EditorLibrary::setShortcutsEnabled(bool on)
{
    const QStringList keys {QStringLiteral("Enter"), QStringLiteral("Return"), QStringLiteral("Esc")};
    for (QAction* action : actions()) {
        // Compared as portable text, which does not vary with the user's language. Other actions
        // of the page keep their state.
        if (keys.contains(action->shortcut().toString(QKeySequence::PortableText)))
            action->setEnabled(on);
    }
}

// --- Lists ----------------------------------------------------------------------

void EditorLibrary::fillList(CListView* list, int area)
{
    for (int i = 0; i < MemAddress::TemplateCount; ++i) {
        // "%02d  ": the rows are filled again at every change of a name.
        const QString text = QString::number(i + 1).rightJustified(2, QLatin1Char('0')) + QLatin1String("  ")
            + textParameter(area, i, MemAddress::TemplateName);
        // Rows count from 0 but are shown from 1: i = 6 gives "07", two spaces and the name.
        list->setRow(i, QStringList(text));
    }
}

void EditorLibrary::updateTemplateList()
{
    fillList(listTemplate, MemAddress::LibraryArea);
}

void EditorLibrary::updateImportTemplateList()
{
    // Name notifiers of the import area call this too, so without the early return a changed name
    // there could show the list before a file is loaded.
    if (!m_importLoaded) {
        listImport->hide();
        scrollImport->hide();
        return;
    }
    fillList(listImport, MemAddress::ImportArea);
    listImport->show();
    scrollImport->show();
}

// --- Selection and preview ----------------------------------------------------

void EditorLibrary::setSelectedBank(CListView* list)
{
    // Stays -1 for a list that is neither of the two; the preview and the selection are then left
    // alone.
    int area = -1;
    if (list == listTemplate) {
        m_bankSelected = true;
        listImport->clearListSelected();
        area = MemAddress::LibraryArea;
    } else if (list == listImport) {
        m_bankSelected = false;
        listTemplate->clearListSelected();
        area = MemAddress::ImportArea;
    }
    if (area >= 0) {
        setMemProxyArea(framePreview, area);
        setMemProxyTemplate(framePreview, list->value());
    }
    // Comes after m_bankSelected is set, since canCopy, canInitialize and canPaste depend on it.
    m_host->updatesMenuEnabled();
}

void EditorLibrary::updateTemplateNumber()
{
    // Moves the preview to another row but leaves its area alone; switching that is
    // setSelectedBank's task.
    setMemProxyTemplate(framePreview, listTemplate->value());
}

void EditorLibrary::updateImportTemplateNumber()
{
    setMemProxyTemplate(framePreview, listImport->value());
}

void EditorLibrary::updateDAW()
{
    // Nothing about the DAW is cached: updatePreview asks the host for its name on each run.
    updatePreview();
}

void EditorLibrary::updatePreview()
{
    ZPXiInfo* zpxi = m_host->zpxiInfo();
    const QString stored = m_previewZpxiName->stringValue();
    // The stored name is what the page displays; the resolved one serves to look up parameter
    // paths.
    const QString instrument = zpxi->resolveZPXiName(stored);
    const bool other = m_host->dawName() == AppDefinitions::OtherDAWName;
    const int controlType = m_previewControlType->value();

    if (other) {
        lblRemote->hide();
        txtZPXi->hide();
    } else {
        txtZPXi->setText(stored);
        txtZPXi->show();
        lblRemote->setVisible(controlType == 0);
    }
    for (int k = 0; k < m_previewCells.size(); ++k) {
        CText* cell = m_previewCells[k];
        // Only control type 0 under a known DAW has a parameter path to look up; in the other
        // cases lcdCellText gets an empty list.
        const QStringList path = !other && controlType == 0
            ? zpxi->parameterPath(instrument, m_previewRemoteNumbers[k]->stringValue())
            : QStringList();
        LcdCell shown;
        // On false the cell keeps its previous text and tool tip.
        if (lcdCellText(cell, other, controlType, m_previewCcNumbers[k]->value(),
                        m_previewDisplayNames[k]->stringValue(), path, &shown)) {
            cell->setText(shown.text);
            cell->setToolTip(shown.toolTip);
        }
    }
}

// --- Import -------------------------------------------------------------------------

void EditorLibrary::importBank()
{
    const QString path
        = m_openFileDialog(this, FileSelectCaption, m_host->workingFolder(), AppDefinitions::BankOpenFilter);
    // Cancelling leaves an earlier import and its flags as they were.
    if (path.isEmpty())
        return;

    QFile file(path);
    QString message = unreadableBankMessage(path);
    // A message from the first check skips the load; otherwise load fills in the message itself.
    // Either way the failure branch has one text to show.
    if (message.isEmpty() && BankFile::load(*m_api, MemAddress::ImportArea, &file, false, &message)) {
        m_host->saveWorkingFolder(path);
        // "/banks/live.xml" has its last slash at 6, so mid(7) gives "live.xml". Without a slash
        // lastIndexOf is -1 and the whole path is kept.
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        txtFileName->setText(elideToWidth(txtFileName, name, txtFileName->width()));
        txtFileName->show();
        m_api->setBankAvailable(1, MemAddress::ImportArea);
        m_importLoaded = true;
        refreshLists();
    } else {
        m_host->criticalMessage(message, AppDefinitions::ProductName, QMessageBox::Ok);
        m_importLoaded = false;
        m_api->setBankAvailable(0, MemAddress::ImportArea);
        m_host->saveWorkingFolder(path);
    }
}

void EditorLibrary::importTemplate()
{
    // Read once, so that the flash and the copy concern the same row.
    const int row = listTemplate->value();
    flashRow(row);
    m_api->copyTemplate(MemAddress::ImportArea, listImport->value(), MemAddress::LibraryArea, row);
}

void EditorLibrary::flashRow(int row)
{
    const QRect rect = listTemplate->rowRect(row);
    if (rect.isNull())
        return;
    // rowRect is in the list's coordinates, the flash in the page's. A 100 x 16 row at (0, 20) in
    // a list at (10, 50) becomes 102 x 18 at (9, 69), one pixel larger on each side.
    flashWidget(this, rect.translated(listTemplate->pos()).adjusted(-1, -1, 1, 1));
}

// --- Initialise, resets, OK and Cancel -------------------------------------

void EditorLibrary::initializeTemplate()
{
    m_api->initializeTemplate(MemAddress::LibraryArea, listTemplate->value());
    // Without the flag, OK would switch templates but leave the initialised one behind in the
    // working copy.
    setLibraryEdited(1);
}

void EditorLibrary::applyReset(int from, int templ, EResetMenuItems item)
{
    // The whole working copy is replaced, not one template; templ merely picks the template that
    // becomes current, with a negative value meaning the list's row. The decision follows at once,
    // without waiting for OK.
    m_api->copyArea(from, MemAddress::LibraryArea);
    decide(templ < 0 ? listTemplate->value() : templ, item);
}

void EditorLibrary::resetStoredData(int templ)
{
    applyReset(MemAddress::StoredArea, templ, resetStored);
}

void EditorLibrary::restoreHWBackup(int templ)
{
    // The received edit area goes through the working copy; decide restores the received stored
    // area beside it.
    applyReset(MemAddress::ReceivedEditArea, templ, restoreHW);
}

void EditorLibrary::resetFactorySet(int templ)
{
    applyReset(MemAddress::FactoryBankArea, templ, resetFactory);
}

void EditorLibrary::decide(EResetMenuItems item)
{
    decide(listTemplate->value(), item);
}

void EditorLibrary::decide(int templ, EResetMenuItems item)
{
    // Read before setOnline(0) below, so that the later test still sees the state from the start
    // of the call.
    const bool online = m_api->isOnline();
    listImport->setValue(0);
    listImport->adjustScroll();

    const MemAddress currentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
    // With an edited working copy the whole bank is taken over; otherwise choosing a template is
    // just a change of its number.
    if (intParameter(MemAddress::LibraryEditFlag, -1, -1) == 1) {
        m_api->restoreEditFromLibrary();
        if (item == restoreHW) {
            m_api->beginBusy();
            m_api->copyArea(MemAddress::ReceivedStoredArea, MemAddress::StoredArea);
            m_api->endBusy();
        }
        // The writes that follow go out as one bulk transfer, not one by one.
        if (online)
            m_api->setOnline(0);
        m_api->setIntForced(currentTemplate, templ);
        if (online)
            m_host->showAutoSync(true, item != restoreHW);
        m_api->setInt(MemAddress(MemAddress::FileEditFlag), 1);
        // The changes now belong to the edit buffer, so the file counts as edited and the library
        // no longer does. A second OK without new changes takes the short branch.
        setLibraryEdited(0);
        // A plain OK, noReset, leaves both pending marks untouched.
        if (item == resetStored || item == resetFactory)
            m_api->setStorePending(true);
        else if (item == restoreHW)
            m_api->setEmptyBulkPending(true);
    } else {
        m_api->setInt(currentTemplate, templ);
    }
    m_host->viewTemplate();
}

void EditorLibrary::revoke()
{
    // The working copy is not overwritten here; with the flag at 0, decide will not carry it over.
    setLibraryEdited(0);
    m_host->viewTemplate();
}

void EditorLibrary::emulateOKPressing()
{
    // The button shows as pressed and sends clicked when released 100 ms later, so decide runs
    // after this returns. A disabled button ignores the key.
    btnOK->animateClick(100);
}

void EditorLibrary::emulateCancelPressing()
{
    // Reaches revoke the same way, through the button's clicked signal.
    btnCancel->animateClick(100);
}
