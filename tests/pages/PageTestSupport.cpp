/*
 * Builds a real main window on its own memory for each test and gives the tests short ways to
 * read, write and operate it. The memory helpers go past the page straight to the memory, while
 * clicks and keys go through the widgets. Popups and dialogs are handled by a timer that is set up
 * before the step that opens them and acts while they are open. Going online connects the same
 * memory to a keyboard inside the process, whose log then starts empty.
 */
#include "PageTestSupport.h"

#include "CPopupList.h"
#include "CPopupTree.h"
#include "InterfaceUtilities.h"
#include "MemController.h"
#include "MemProxy.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace pagetest {

namespace {

// Entries have the form id;name, so "3;Port-1" gives 3 for "Port-1". The name is everything after
// the first semicolon and has to match in full; without a match the result is 0.
int portId(const QStringList& entries, const QString& name)
{
    for (const QString& entry : entries) {
        if (entry.section(';', 1) == name)
            return entry.section(';', 0, 0).toInt();
    }
    return 0;
}

// Polls every 5 ms until `find` gives a widget, then runs the action on it;
// after the time-out whatever `find` gives is closed.
void whenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> action, int timeoutMs)
{
    auto* poll = new QTimer;
    // Shared, because the timer's function keeps running after this function has returned.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(poll, &QTimer::timeout, [poll, find, action, elapsed, timeoutMs] {
        if (QWidget* widget = find()) {
            // Stopped before the action runs: the action may process events itself, and a timer
            // still running would then call it a second time for the same widget.
            poll->stop();
            poll->deleteLater();
            action(widget);
        } else if (elapsed->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
    // Keeps a forgotten popup from blocking the test for good. It also fires after the action has
    // run, so it closes and reports any popup or dialog, depending on the search, that is open at
    // that moment.
    QTimer::singleShot(timeoutMs, [find] {
        if (QWidget* widget = find()) {
            ADD_FAILURE() << "a popup or dialog was still open after the time-out";
            widget->close();
        }
    });
}

} // namespace

PageTest::PageTest()
{
    // The memory comes first, because the window is given a plain pointer to it.
    m_memory = std::make_unique<RemoteMemAPI>();
    m_window = std::make_unique<EditorMainWindow>(m_memory.get(), false);
    m_page = m_window->editorTemplate();
    if (!m_page) {
        // TEMPORARY until the main window builds its pages.
        m_page = new EditorTemplate(m_window.get());
        m_window->viewMainStack->addWidget(m_page);
        m_window->viewMainStack->setCurrentWidget(m_page);
        bindMemProxies(m_window->memControllerFactory(), m_page);
        // Goes on until there are at least nine areas, so that area index 8 exists before the page
        // is updated.
        while (m_memory->areaCount() <= 8)
            m_memory->appendArea();
        m_page->updateDAW();
    }
    widgettest::showAndWait(m_window.get());
}

// Taken down in the reverse order of use: the window, and the page with it, works on the memory,
// and the memory may have ports open to the keyboard.
PageTest::~PageTest()
{
    m_window.reset();
    m_memory.reset();
    keyboard.reset();
}

void PageTest::useDaw(const QString& name)
{
    m_window->applyDAWName(name);
    // A failed assertion here leaves only this function; the calling test goes on and reports its
    // own failures as well.
    ASSERT_EQ(m_window->dawName(), name);
}

// A negative template number stands for the template the page shows at the time of the call. The
// other getters and setters below follow the same rule.
int PageTest::knobInt(int knob, int subField, int templ)
{
    return api().valueRange(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField)).value();
}

QString PageTest::knobText(int knob, int subField, int templ)
{
    return api().string(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField));
}

int PageTest::templateInt(int item, int templ)
{
    // The item takes the place a knob has in the knob addresses, and no sub field follows.
    return api().valueRange(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, item)).value();
}

QString PageTest::templateText(int item, int templ)
{
    return api().string(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, item));
}

void PageTest::setKnobInt(int knob, int subField, int value, int templ)
{
    api().setInt(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField), value);
}

void PageTest::setKnobText(int knob, int subField, const QString& text, int templ)
{
    api().setString(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, knob, subField), text);
}

void PageTest::setTemplateInt(int item, int value, int templ)
{
    api().setInt(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, item), value);
}

void PageTest::setTemplateText(int item, const QString& text, int templ)
{
    api().setString(MemAddress(0, templ < 0 ? page().currentTemplateNumber() : templ, item), text);
}

int PageTest::flag(int flagArea)
{
    return api().valueRange(MemAddress(flagArea)).value();
}

void PageTest::clickKnob(int knob)
{
    QTest::mouseClick(page().knobButton(knob), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
}

void PageTest::screenshot(const QString& name)
{
    QDir().mkpath(QStringLiteral(CORVANE_ARTEFACTS_DIR));
    // Lets pending updates finish, so that the saved picture shows the current state.
    QApplication::processEvents();
    const QString path = QStringLiteral(CORVANE_ARTEFACTS_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(m_window->grab().save(path)) << path.toStdString();
}

bool PageTest::goOnline()
{
    // Has to exist before the port lists are read, since its ports are looked up in them by name.
    keyboard = std::make_unique<kbemu::VirtualKeyboard>(midi);
    const QString name = QStringLiteral("Varelo TK37/TK52");
    const QStringList inputs = api().inputPortNames();
    const QStringList outputs = api().outputPortNames();
    if (!api().openPorts(portId(inputs, name + "-1"), portId(inputs, name + "-5"), portId(outputs, name + "-5")))
        return false;
    api().setOnline(1);
    // Gives the traffic of going online time to arrive, so that clearing the log removes it and
    // the tests count only their own messages.
    testsupport::spinFor(50);
    keyboard->clearLog();
    return true;
}

// Call this before the step that opens the popup. The action runs later from the event loop, so
// the variables it refers to must live until it has run or the time is up.
void whenPopupOpens(std::function<void(QWidget*)> action, int timeoutMs)
{
    whenShown([] { return QApplication::activePopupWidget(); }, std::move(action), timeoutMs);
}

void whenModalOpens(std::function<void(QWidget*)> action, int timeoutMs)
{
    whenShown([] { return QApplication::activeModalWidget(); }, std::move(action), timeoutMs);
}

// Null for any other kind of widget, which the tests use to tell a list from a tree.
QListWidget* listOf(QWidget* popup)
{
    auto* list = qobject_cast<CPopupList*>(popup);
    return list ? list->listWidget() : nullptr;
}

QTreeWidget* treeOf(QWidget* popup)
{
    auto* tree = qobject_cast<CPopupTree*>(popup);
    return tree ? tree->treeWidget() : nullptr;
}

void chooseRow(QWidget* popup, int row)
{
    QListWidget* list = listOf(popup);
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Return);
}

void chooseItem(QWidget* popup, const QStringList& path)
{
    QTreeWidget* tree = treeOf(popup);
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* item = nullptr;
    // Goes down one level per name: with no item yet the top level is searched, afterwards the
    // children of the last match. The first item with the exact text wins, and a missing name ends
    // the search with a failure that names it.
    for (const QString& name : path) {
        QTreeWidgetItem* next = nullptr;
        const int count = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* candidate = item ? item->child(i) : tree->topLevelItem(i);
            if (candidate->text(0) == name)
                next = candidate;
        }
        ASSERT_NE(next, nullptr) << name.toStdString();
        item = next;
    }
    tree->setCurrentItem(item);
    QTest::keyClick(tree, Qt::Key_Return);
}

void dismiss(QWidget* popup)
{
    // The key goes to the list or tree inside the popup if there is one; other popups, such as
    // menus, get it themselves.
    QWidget* view = listOf(popup) ? static_cast<QWidget*>(listOf(popup)) : treeOf(popup);
    QTest::keyClick(view ? view : popup, Qt::Key_Escape);
}

QStringList rows(QWidget* popup)
{
    QStringList texts;
    if (QListWidget* list = listOf(popup)) {
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
    } else if (QTreeWidget* tree = treeOf(popup)) {
        // Only the top level is read, so the children of a tree do not appear in the result. A
        // popup that is neither a list nor a tree gives an empty list.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts.append(tree->topLevelItem(i)->text(0));
    }
    return texts;
}

} // namespace pagetest
