#pragma once

#include "ui_EditorTemplate.h"
#include "widgets/CFrame.h"

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QVector>

#include <functional>

class CSimpleNotifier;
class EditorMainWindow;
class PageHost;
class QMimeData;
class RemoteMemAPI;
class ZPXiInfo;

// The page on which the user edits the template the keyboard shows: the
// template of the edit buffer (area 0) whose number is the area's current
// template number. Every editing widget is bound to its parameter; the page
// moves the bindings to the current template and knob, composes the LCD cell
// texts, switches between the host-DAW and the control-change layout, flashes
// the Store button and offers the template commands to the main window.
//
// The pickers live in TemplatePickers.cpp, the knob buttons' event handling,
// drag and drop and the clipboard in KnobButtons.cpp.
class EditorTemplate : public CFrame, public Ui::EditorTemplate {
    Q_OBJECT

public:
    // Asks for the path to save a bank to: (parent, caption, starting path,
    // filter) -> chosen path, empty when cancelled. The overwrite question is
    // the page's own, so the dialog must not ask it.
    using SaveFileDialog
        = std::function<QString(QWidget* parent, const QString& caption, const QString& start, const QString& filter)>;

    // The page on the window that carries it (defined with the window).
    explicit EditorTemplate(EditorMainWindow* mainWindow);
    // The page on any host; a Qt child of nobody until the host adds it.
    explicit EditorTemplate(PageHost* host);
    ~EditorTemplate() override;

    // The value of the template number stepper, 0..49.
    int currentTemplateNumber() const;
    // The current knob, 0..11 in knob order (A1, B1, C1, D1, A2 .. D3).
    int currentKnob() const { return m_currentKnob; }

    // File New (and once at start-up): every edit-buffer template becomes the
    // default template, the file name is cleared, fileEditFlag stays.
    void resetAllTemplates();
    // Edit > Initialize Template: the current template becomes the default
    // template; sent to the keyboard while it is online.
    void initializeTemplate();
    bool canSaveBankAs() const { return true; }
    // File > Save: into the named bank file, or through saveBankAs when no
    // bank file is named. True when the bank was written.
    bool saveBank();
    // File > Save As. True when the bank was written.
    bool saveBankAs();

    // Knob clipboard and drag data.
    bool canPaste() const;
    void copyToClipboard();
    void pasteFromClipboard();
    // The knob document of knob `knob` of the current template, in new mime
    // data owned by the caller.
    QMimeData* knobMimeData(int knob) const;
    // Writes the knob document of `data` into knob `knob` of the current
    // template; a document that is not a knob document writes nothing.
    // True when all four values were found.
    bool pasteKnob(const QMimeData* data, int knob);
    // The knob index the data's knob document names, or -1 (no knob
    // document, or no valid "number").
    static int mimeKnobNumber(const QMimeData* data);

    // The save-file dialog Save As uses (the standard one by default).
    void setSaveFileDialog(SaveFileDialog dialog);

    // The widgets of knob k in knob order.
    CFrame* knobFrame(int k) const { return m_knobFrames.value(k); }
    CText* knobText(int k) const { return m_knobTexts.value(k); }
    CRadioButton* knobButton(int k) const { return m_knobButtons.value(k); }

public slots:
    void updateDAW();
    void updateTemplateNumber();
    void focusKnob();

private slots:
    void selectRemoteCC();
    void selectKnob();
    void popupTemplate();
    void popupZPXiName();
    void popupRemoteControlParameter(QWidget* pTrigger = nullptr, QPoint offset = QPoint(0, 0));
    void popupCCNumberAndDisplayName(QWidget* pTrigger = nullptr, QPoint offset = QPoint(0, 0));
    void updateFileName();
    void updateZPXiName();
    void updateLCDDisplay();
    void updateRemoteControlParameter();
    void updateFileEditFlag();
    void updateBankEditFlag();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void createNotifiers();
    void makeStorePictures();
    void setTemplateNumber(int number);
    void showCCOnlyLayout();
    void showDAWLayout();
    bool isOtherDaw() const;
    // The instrument's full name from the text of editZPXiName.
    QString instrumentName() const;
    int intParameter(int item, int knob = -1) const;
    QString textParameter(int item, int knob = -1) const;
    // Writes the bank to `path`; on failure shows the writer's message.
    bool writeBank(const QString& path);
    // The Save As path question, looping while the user declines to
    // overwrite; empty when cancelled.
    QString chooseSavePath();
    bool confirmOverwrite(const QString& path);

    // Knob buttons (KnobButtons.cpp).
    int knobOfButton(QObject* object) const;
    bool knobButtonEvent(int knob, QEvent* event);
    void startKnobDrag(int knob);
    void flashKnob(int knob);
    void showKnobMenu(int knob, const QPoint& globalPos);
    // Where a picker opens: the trigger's rectangle, moved to the offset.
    static QRect pickerRect(QWidget* trigger, const QPoint& offset, bool atOffset);

    PageHost* m_host;
    RemoteMemAPI* m_api;
    ZPXiInfo* m_zpxi;
    SaveFileDialog m_saveFileDialog;

    int m_currentKnob = 0;
    QPoint m_pressPoint;
    int m_flashPhase = 0;
    int m_flashTimer = 0;
    QPixmap m_storePicture;
    QVector<QPixmap> m_fadePictures;

    QVector<CFrame*> m_knobFrames;
    QVector<CText*> m_knobTexts;
    QVector<CRadioButton*> m_knobButtons;

    CSimpleNotifier* m_fileEditFlag = nullptr;
    CSimpleNotifier* m_bankEditFlag = nullptr;
    CSimpleNotifier* m_isOnline = nullptr;
    CSimpleNotifier* m_fileName = nullptr;
    CSimpleNotifier* m_templateName = nullptr;
    CSimpleNotifier* m_controlType = nullptr;
    CSimpleNotifier* m_remoteNumber = nullptr;
    // The form is being built; its own font is converted as it is set.
    bool m_buildingForm = true;
    bool m_convertingFont = false;
};
