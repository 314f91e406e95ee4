/*
 * Builds the template page and keeps it in step with memory. Notifiers bound to memory addresses
 * call the update methods, which read the current values back through m_api and refresh the LCD,
 * the header row and the Store button. A new template number or knob moves the bindings of whole
 * widget groups instead of copying values. The host's DAW name decides whether the remote or the
 * control-change-only layout applies. The form, the notifiers and the knob arrays must exist
 * before signals are connected, since the slots use them unchecked. Saving passes through
 * writeBank, and the file's name and edit flag change only after it succeeds.
 */
#include "EditorTemplate.h"

#include "LcdCellText.h"
#include "PageHost.h"

#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "plugindb/ZPXiInfo.h"
#include "widgets/CSimpleNotifier.h"
#include "widgets/IdleButtonFace.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QTimerEvent>

namespace {

// Knob column letter and row digit in knob order.
QString knobSuffix(int knob)
{
    // Four knobs to a row: knob 5 gives 'A' + 1 and '1' + 1, so "B2"; knob 11 gives "D3". The
    // form's object names and the notifier names are both built from this suffix.
    return QString(QChar('A' + knob % 4)) + QChar('1' + knob / 4);
}

constexpr int StoreFlashInterval = 100; // ms per phase
constexpr int StoreFlashPhases = 20; // one cycle: 2 seconds
constexpr int FadePictures = 9;

// The picture with its opacity multiplied by alpha / 255.
QPixmap faded(const QPixmap& picture, int alpha)
{
    QPixmap result(picture.size());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, picture);
    // DestinationIn keeps the picture already painted and scales it by the alpha of the fill, so
    // the black of the fill colour never shows.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(result.rect(), QColor(0, 0, 0, alpha));
    return result;
}

// A cell is repainted only when its text changes: a knob edit redraws one
// cell, not the whole LCD.
void setCellText(CText* cell, const QString& text)
{
    if (cell->text() != text)
        cell->setText(text);
}

bool hasBankSuffix(const QString& path)
{
    // Ignores case, so a bank named with an upper-case suffix is still recognised and does not get
    // a second one.
    return path.right(4).compare(AppDefinitions::BankFileSuffix, Qt::CaseInsensitive) == 0;
}

} // namespace

EditorTemplate::EditorTemplate(PageHost* host)
    : CFrame(nullptr)
    , m_host(host)
    , m_api(host->memApi())
    , m_zpxi(host->zpxiInfo())
{
    // 1. The form, its texts, bindings, validators and connections.
    setupUi(this);
    // Was true throughout setupUi so that changeEvent converted the form's font at once. From here
    // on, font changes are left to fixPixelFonts and the normal Qt handling.
    m_buildingForm = false;

    // 2. Pixel fonts; the main window sees the events of every widget.
    fixPixelFonts(this);
    installFilterRecursively(host->hostWidget(), this);

    // 3. Initial visibility. Without a host DAW or instruments there is no
    // instrument list to pick from and its button is hidden; its place shows
    // it greyed.
    btnZPXiName->hide();
    new IdleButtonFace({btnZPXiName});
    // Online with nothing edited there is nothing to store: Store and its
    // flash are hidden, and the place shows the button greyed.
    new IdleButtonFace({btnStore});
    // Together with the hidden frames below, this matches m_currentKnob = 0: knob A1 is the one
    // shown as selected before selectKnob has ever run.
    txtKnobA1->setEnabled(true);
    for (CFrame* frame : {lblKnobB1, lblKnobC1, lblKnobD1, lblKnobA2, lblKnobB2, lblKnobC2, lblKnobD2, lblKnobA3,
                          lblKnobB3, lblKnobC3, lblKnobD3})
        frame->hide();
    lblCC->hide();

    // 4. Notifiers.
    createNotifiers();

    // 5. The knob arrays, in knob order.
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        // The lookup goes by object name, so the form must keep names such as lblKnobB2, txtKnobB2
        // and btnKnobB2. A name that is not found would put a null pointer in the list, and the
        // loops over these lists do not test for null.
        const QString suffix = knobSuffix(k);
        m_knobFrames.append(findChild<CFrame*>(QStringLiteral("lblKnob") + suffix));
        m_knobTexts.append(findChild<CText*>(QStringLiteral("txtKnob") + suffix));
        m_knobButtons.append(findChild<CRadioButton*>(QStringLiteral("btnKnob") + suffix));
    }

    // 6. Connections.
    connect(btnLibrary, &COnOffButton::clicked, this, [this] { m_host->viewLibrary(); });
    connect(btnStore, &COnOffButton::clicked, this, [this] { m_host->viewStore(); });
    connect(btnTemplateNumber, &CSpinButton::valueChanged, this, &EditorTemplate::updateTemplateNumber);
    // The stepper already holds its value, so no valueChanged will come for it; this call makes
    // the first binding. It comes after the notifiers and the knob arrays because an update it
    // sets off would use both.
    setTemplateNumber(btnTemplateNumber->value());
    connect(editZPXiName, &CLineEdit::textChanged, this, &EditorTemplate::updateZPXiName);
    connect(btnRemote, &CRadioButton::toggled, this, &EditorTemplate::selectRemoteCC);
    connect(btnCC, &CRadioButton::toggled, this, &EditorTemplate::selectRemoteCC);
    for (CRadioButton* button : qAsConst(m_knobButtons))
        connect(button, &CRadioButton::toggled, this, &EditorTemplate::selectKnob);
    connect(btnTemplate, &COnOffButton::clicked, this, &EditorTemplate::popupTemplate);
    connect(btnZPXiName, &COnOffButton::clicked, this, &EditorTemplate::popupZPXiName);
    // A direct connection to the member function could not use its default arguments; the lambda
    // calls it with a null trigger and a zero offset.
    connect(btnRemoteControlParameter, &COnOffButton::clicked, this, [this] { popupRemoteControlParameter(); });
    connect(btnCCNumberAndDisplayName, &COnOffButton::clicked, this, [this] { popupCCNumberAndDisplayName(); });
    for (CRadioButton* button : qAsConst(m_knobButtons))
        button->installEventFilter(this);

    // 7. Drops.
    setAcceptDrops(true);

    // 8. The store picture and its fades.
    makeStorePictures();

    // 9. The store flash runs for the life of the page.
    m_flashTimer = startTimer(StoreFlashInterval);

    // The dialog's own overwrite question is switched off because it would be asked about the name
    // as typed. chooseSavePath may still append the suffix, and confirmOverwrite then asks about
    // the final path.
    m_saveFileDialog = [](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    };
}

EditorTemplate::~EditorTemplate() = default;

void EditorTemplate::changeEvent(QEvent* event)
{
    CFrame::changeEvent(event);
    // The form's font becomes its pixel font as soon as the form sets it:
    // the fields the form builds next are then laid out with the font they
    // show, and the point size is never looked up (each font looked up for
    // the first time costs the start-up a good deal).
    if (event->type() == QEvent::FontChange && m_buildingForm && !m_convertingFont) {
        // fixPixelFont changes the font of this widget, which sends another FontChange to this
        // same method. The flag ends that recursion after one level.
        m_convertingFont = true;
        fixPixelFont(this);
        m_convertingFont = false;
    }
}

void EditorTemplate::createNotifiers()
{
    // The parent given to a notifier decides whether it follows the selection. Those parented to
    // the page lie outside the groups that setTemplateNumber and selectKnob rebind, so they stay
    // on one address.
    m_fileEditFlag = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    connect(m_fileEditFlag, &CSimpleNotifier::update, this, [this] { m_host->updatesMenuEnabled(); });
    connect(m_fileEditFlag, &CSimpleNotifier::update, this, &EditorTemplate::updateFileEditFlag);
    m_bankEditFlag = new CSimpleNotifier(QStringLiteral("bankEditFlag"), this);
    connect(m_bankEditFlag, &CSimpleNotifier::update, this, &EditorTemplate::updateBankEditFlag);
    m_isOnline = new CSimpleNotifier(QStringLiteral("isOnline"), this);
    connect(m_isOnline, &CSimpleNotifier::update, this, &EditorTemplate::updateBankEditFlag);
    m_fileName = new CSimpleNotifier(QStringLiteral("fileName"), this);
    connect(m_fileName, &CSimpleNotifier::update, this, &EditorTemplate::updateFileName);
    m_templateName = new CSimpleNotifier(QStringLiteral("templateName"), this);
    m_templateName->setAddressIndex(0, 0);
    // Parented to a frame that setTemplateNumber hands to setMemProxyTemplate, so that it follows
    // the template number.
    m_controlType = new CSimpleNotifier(QStringLiteral("controlType"), frameControllerPanel);
    connect(m_controlType, &CSimpleNotifier::update, this, &EditorTemplate::updateLCDDisplay);
    // Starts on knob A1, the initial current knob. Its parent frame is rebound both by
    // setTemplateNumber and by selectKnob, so it follows template and knob alike.
    m_remoteNumber = new CSimpleNotifier(QStringLiteral("knobA1/remoteNumber"), frameControllerSetting);
    connect(m_remoteNumber, &CSimpleNotifier::update, this, &EditorTemplate::updateRemoteControlParameter);
    // Three notifiers for each knob. Their parent is never passed to setMemProxyKnob, so each
    // stays with its own knob while the template changes. A change in one of them recomputes the
    // whole LCD, and setCellText limits the repainting to cells whose text differs.
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        const QString knob = QStringLiteral("knob") + knobSuffix(k);
        for (const char* field : {"/remoteNumber", "/ccNumber", "/displayName"}) {
            auto* notifier = new CSimpleNotifier(knob + QLatin1String(field), frameControllerPanel);
            connect(notifier, &CSimpleNotifier::update, this, &EditorTemplate::updateLCDDisplay);
        }
    }
}

void EditorTemplate::makeStorePictures()
{
    // The fades rise in opacity with their index: alpha is 256 * 1 / 11 = 23 for index 0 and 256 *
    // 9 / 11 = 209 for index 8. timerEvent relies on this order and on there being nine of them.
    m_storePicture = QPixmap(QStringLiteral(":/images/t73q_btn_back_store.png"));
    m_fadePictures.clear();
    for (int i = 0; i < FadePictures; ++i)
        m_fadePictures.append(faded(m_storePicture, 256 * (i + 1) / 11));
}

// --- Template and knob selection ------------------------------------------

int EditorTemplate::currentTemplateNumber() const
{
    return btnTemplateNumber->value();
}

void EditorTemplate::setTemplateNumber(int number)
{
    // An open picker shows the previous template.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // A popup that refuses to close stays the active one, so without the break this loop would
        // never end.
        if (!popup->close())
            break;
    }
    // The number is zero-based in memory and one-based on screen: 0 shows as 01 and 49 as 50.
    txtTemplateNumber->setText(QString::asprintf("Template No:%02d", number + 1));
    for (QObject* root : {static_cast<QObject*>(editTemplateName), static_cast<QObject*>(editZPXiName),
                          static_cast<QObject*>(frameControllerPanel), static_cast<QObject*>(frameControllerSetting)})
        setMemProxyTemplate(root, number);
}

void EditorTemplate::updateTemplateNumber()
{
    setTemplateNumber(btnTemplateNumber->value());
}

// Connected to toggled of every knob button, so it runs for the button that loses the check as
// well as for the one that gains it. It therefore reads the button states afresh, and keeps the
// previous knob when none is checked.
void EditorTemplate::selectKnob()
{
    for (int k = 0; k < m_knobButtons.size(); ++k) {
        if (m_knobButtons[k]->isChecked()) {
            m_currentKnob = k;
            break;
        }
    }
    for (int k = 0; k < m_knobButtons.size(); ++k) {
        const bool current = k == m_currentKnob;
        m_knobFrames[k]->setVisible(current);
        m_knobTexts[k]->setEnabled(current);
        // Puts the button on top of its siblings, so that a frame just made visible cannot cover
        // it and take its mouse events.
        m_knobButtons[k]->raise();
    }
    // Only the setting frame moves to the new knob; the LCD panel shows all knobs at once and
    // keeps its bindings.
    setMemProxyKnob(frameControllerSetting, m_currentKnob);
}

void EditorTemplate::focusKnob()
{
    m_knobButtons[m_currentKnob]->setFocus(Qt::OtherFocusReason);
}

// --- Layout by host DAW -----------------------------------------------------

bool EditorTemplate::isOtherDaw() const
{
    return m_host->dawName() == AppDefinitions::OtherDAWName;
}

// Has to run whenever the host's DAW name or instrument list changes, because nothing here watches
// them. The texts are recomputed first, then the layout that shows them is chosen.
void EditorTemplate::updateDAW()
{
    btnZPXiName->setVisible(!m_zpxi->zpxiList().isEmpty() && !isOtherDaw());
    updateLCDDisplay();
    updateRemoteControlParameter();
    if (isOtherDaw())
        showCCOnlyLayout();
    else
        showDAWLayout();
}

// The two radio buttons are hidden but keep their checked state, from which showDAWLayout later
// picks the right label.
void EditorTemplate::showCCOnlyLayout()
{
    for (QWidget* widget : {static_cast<QWidget*>(btnRemote), static_cast<QWidget*>(btnCC),
                            static_cast<QWidget*>(lblRemote), static_cast<QWidget*>(btnRemotePanel),
                            static_cast<QWidget*>(btnCCPanel), static_cast<QWidget*>(txtRemoteControlParameter),
                            static_cast<QWidget*>(btnRemoteControlParameter), static_cast<QWidget*>(editZPXiName)})
        widget->hide();
    lblCC->show();
}

void EditorTemplate::showDAWLayout()
{
    for (QWidget* widget :
         {static_cast<QWidget*>(btnRemote), static_cast<QWidget*>(btnCC), static_cast<QWidget*>(btnRemotePanel),
          static_cast<QWidget*>(btnCCPanel), static_cast<QWidget*>(txtRemoteControlParameter),
          static_cast<QWidget*>(btnRemoteControlParameter), static_cast<QWidget*>(editZPXiName)})
        widget->show();
    lblRemote->setVisible(btnRemote->isChecked());
    lblCC->setVisible(btnCC->isChecked());
}

void EditorTemplate::selectRemoteCC()
{
    // The radio buttons can toggle while they are hidden, for instance when another template is
    // bound. Without this branch such a toggle would bring lblRemote back into the
    // control-change-only layout.
    if (isOtherDaw()) {
        for (QWidget* widget :
             {static_cast<QWidget*>(btnRemote), static_cast<QWidget*>(btnCC), static_cast<QWidget*>(lblRemote),
              static_cast<QWidget*>(btnRemotePanel), static_cast<QWidget*>(btnCCPanel)})
            widget->hide();
        lblCC->show();
    } else {
        lblRemote->setVisible(btnRemote->isChecked());
        lblCC->setVisible(btnCC->isChecked());
    }
    btnRemotePanel->repaint();
    btnCCPanel->repaint();
}

// --- LCD and remote parameter ---------------------------------------------

int EditorTemplate::intParameter(int item, int knob) const
{
    // A negative knob selects an item of the template itself, otherwise the item belongs to that
    // knob. The template is read from the stepper on every call, so the result always concerns the
    // one selected now.
    const int templ = currentTemplateNumber();
    const MemAddress address = knob < 0 ? MemAddress(MemAddress::EditArea, templ, item)
                                        : MemAddress(MemAddress::EditArea, templ, knob, item);
    return m_api->valueRange(address).value();
}

QString EditorTemplate::textParameter(int item, int knob) const
{
    const int templ = currentTemplateNumber();
    const MemAddress address = knob < 0 ? MemAddress(MemAddress::EditArea, templ, item)
                                        : MemAddress(MemAddress::EditArea, templ, knob, item);
    return m_api->string(address);
}

QString EditorTemplate::instrumentName() const
{
    return m_zpxi->resolveZPXiName(editZPXiName->text());
}

void EditorTemplate::updateLCDDisplay()
{
    const bool other = isOtherDaw();
    // Type 0 shows remote parameters and type 1 control changes. Any other value leaves the cells
    // as they are, except with the other DAW, where the type does not matter for going on.
    const int controlType = intParameter(MemAddress::ControlType);
    if (!other && controlType != 0 && controlType != 1)
        return;
    // The instrument is the same for all knobs, so its name is resolved once before the loop, and
    // only when parameter paths are needed.
    const QString instrument = other || controlType != 0 ? QString() : instrumentName();
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        CText* cell = m_knobTexts[k];
        const QStringList path = other || controlType != 0
            ? QStringList()
            : m_zpxi->parameterPath(instrument, textParameter(MemAddress::RemoteNumber, k));
        LcdCell shown;
        // When lcdCellText returns false, `shown` is not used and the cell keeps its previous text
        // and tool tip.
        if (lcdCellText(cell, other, controlType, intParameter(MemAddress::CcNumber, k),
                        textParameter(MemAddress::DisplayName, k), path, &shown)) {
            setCellText(cell, shown.text);
            m_knobButtons[k]->setToolTip(shown.toolTip);
        }
    }
}

void EditorTemplate::updateRemoteControlParameter()
{
    // The path names run from the outer group to the parameter, so "Filter" and "Cutoff" would
    // show as "Filter - Cutoff". An empty path clears the field.
    const QStringList path = m_zpxi->parameterPath(instrumentName(), m_remoteNumber->stringValue());
    txtRemoteControlParameter->setText(path.join(QStringLiteral(" - ")));
}

void EditorTemplate::updateZPXiName()
{
    // Both texts are looked up under the instrument's name, so both go stale when it changes.
    updateLCDDisplay();
    updateRemoteControlParameter();
}

// --- Header row -------------------------------------------------------------

void EditorTemplate::updateFileName()
{
    txtFileName->setText(QFileInfo(m_fileName->stringValue()).fileName());
}

void EditorTemplate::updateFileEditFlag()
{
    lblFileEditFlag->setVisible(m_fileEditFlag->value() != 0);
}

void EditorTemplate::updateBankEditFlag()
{
    // Runs for a change of either flag, since the result depends on both. Offline, Store and its
    // flash stay visible whatever the edit flag says, and only the edit mark is hidden.
    if (m_isOnline->value() != 0) {
        const bool edited = m_bankEditFlag->value() != 0;
        lblBankEditFlag->setVisible(edited);
        lblStoreFlash->setVisible(edited);
        btnStore->setVisible(edited);
    } else {
        lblBankEditFlag->hide();
        lblStoreFlash->show();
        btnStore->show();
    }
}

void EditorTemplate::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_flashTimer)
        return;
    m_flashPhase = (m_flashPhase + 1) % StoreFlashPhases;
    // Every overlay covers the whole page: while one is open, or while the
    // label is hidden, a new picture would only repaint what cannot be seen,
    // ten times a second. The phases go on; the picture follows at the next
    // phase the label can be seen in.
    if (!lblStoreFlash->isVisible() || m_host->overlayCount() > 0)
        return;
    // Phase 0 is full opacity. Phases 1 to 9 use indexes 8 down to 0, phase 10 is blank, and
    // phases 11 to 19 climb from index 0 to 8, so that the cycle meets full opacity again without
    // a jump.
    if (m_flashPhase == 0)
        lblStoreFlash->setPixmap(m_storePicture);
    else if (m_flashPhase < 10)
        lblStoreFlash->setPixmap(m_fadePictures[9 - m_flashPhase]);
    else if (m_flashPhase == 10)
        lblStoreFlash->setPixmap(QPixmap());
    else
        lblStoreFlash->setPixmap(m_fadePictures[m_flashPhase - 11]);
}

// --- Template commands ------------------------------------------------------

void EditorTemplate::resetAllTemplates()
{
    // beginBusy and endBusy must stay paired; an early return added between them would leave the
    // busy state on. Unlike initializeTemplate, nothing is sent to the keyboard from here.
    m_api->beginBusy();
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        m_api->initializeTemplate(0, t);
    m_api->setString(MemAddress(MemAddress::FileName), QString());
    m_api->endBusy();
}

void EditorTemplate::initializeTemplate()
{
    const int templ = currentTemplateNumber();
    m_api->initializeTemplate(0, templ);
    m_api->setInt(MemAddress(MemAddress::FileEditFlag), 1);
    // Sent after the local reset, so that the keyboard receives the default values and not the old
    // ones.
    if (m_api->isOnline())
        m_api->sendTemplateItems(0, templ);
}

bool EditorTemplate::writeBank(const QString& path)
{
    QFile file(path);
    QString message;
    // A false result tells the callers to leave the file name and the edit flag alone; the user
    // has already seen the message by then.
    if (BankFile::save(*m_api, 1, &file, &message))
        return true;
    m_host->criticalMessage(message, AppDefinitions::ProductName, QMessageBox::Ok);
    return false;
}

bool EditorTemplate::saveBank()
{
    const QString fileName = m_api->string(MemAddress(MemAddress::FileName));
    // A named file without the bank suffix is not overwritten in place: the user chooses a bank
    // path first.
    if (fileName.isEmpty() || !hasBankSuffix(fileName))
        return saveBankAs();
    if (!writeBank(fileName))
        return false;
    m_api->setInt(MemAddress(MemAddress::FileEditFlag), 0);
    return true;
}

void EditorTemplate::setSaveFileDialog(SaveFileDialog dialog)
{
    // The function must not be empty, because chooseSavePath calls it without a test and an empty
    // std::function throws.
    m_saveFileDialog = std::move(dialog);
}

bool EditorTemplate::confirmOverwrite(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    QMessageBox question(QMessageBox::Question, AppDefinitions::ProductName,
                         QStringLiteral("A file called %1 already exists.\r\nDo you want to overwrite it?").arg(path),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::Yes);
    question.setFocus(Qt::OtherFocusReason);
    // Closing the box without an answer counts as No, which leads back to the file dialog.
    return question.exec() == QMessageBox::Yes;
}

QString EditorTemplate::chooseSavePath()
{
    QString start = m_api->string(MemAddress(MemAddress::FileName));
    // Starts at the named file only while it still exists on disk; after a move or deletion the
    // dialog opens in the working folder.
    if (start.isEmpty() || !QFileInfo::exists(start))
        start = m_host->workingFolder();
    for (;;) {
        QString path = m_saveFileDialog(this, QStringLiteral("Save As"), start, AppDefinitions::BankSaveFilter);
        if (path.isEmpty())
            return QString();
        // Done before the existence test, so that the question concerns the file that will really
        // be written. A path ending in ".txt" keeps that part and gets the suffix after it.
        if (!hasBankSuffix(path))
            path += AppDefinitions::BankFileSuffix;
        // The existing file stays until the new one is complete: the bank
        // writer replaces it only once everything is on disk.
        if (confirmOverwrite(path))
            return path;
        // The next round opens at the refused path, so the user can alter the name instead of
        // typing it again.
        start = path;
    }
}

bool EditorTemplate::saveBankAs()
{
    const QString path = chooseSavePath();
    // Cancelling and a failed write end alike: the bank keeps its former name and stays marked as
    // edited.
    if (path.isEmpty() || !writeBank(path))
        return false;
    m_api->setString(MemAddress(MemAddress::FileName), path);
    m_api->setInt(MemAddress(MemAddress::FileEditFlag), 0);
    m_host->saveWorkingFolder(path);
    return true;
}
