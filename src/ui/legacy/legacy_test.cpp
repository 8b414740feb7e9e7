// The legacy control set on forms inside a real main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "engine/io/test_support.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/procedures.h"
#include "framework/test_application.h"
#include "framework/workspace_access.h"
#include "platform/help.h"
#include "platform/scripted_message_service.h"
#include "ui/formcolor.h"
#include "ui/legacy/formcolor.h"
#include "ui/legacy/vy_buttons.h"
#include "ui/legacy/vy_controls.h"
#include "ui/legacy/vy_forms.h"
#include "ui/legacy/vy_grid.h"
#include "ui/legacy/vy_text.h"
#include "ui/legacy/windows_colors.h"
#include "ui/main_window.h"
#include "ui/qelform.h"
#include "ui/ui_test_support.h"

namespace ui::legacy {

// A stand-in for the screening program's application object: keeps the Window menu as a list of
// prompts and window names.
class standinapp : public QObject {
    Q_OBJECT

public:
    struct Entry {
        QString name;
        QString caption;
    };
    QList<Entry> entries;

    Q_INVOKABLE void AddFormToMenu(const QString& tcName, const QString& tcCaption) {
        entries.append({tcName, tcCaption});
    }
    // From the last entry to the first, the first whose prompt matches; only one goes.
    Q_INVOKABLE void RemoveFormFromMenu(const QString& tcCaption) {
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            if (entries[i].caption.trimmed().compare(tcCaption.trimmed(), Qt::CaseInsensitive) ==
                0) {
                entries.removeAt(i);
                return;
            }
        }
    }
    QStringList captions() const {
        QStringList out;
        for (const Entry& entry : entries) out << entry.caption;
        return out;
    }
};

// Answers 1, 2, 3 ... on successive calls.
class refreshcounter : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE double Next() { return ++m_calls; }

private:
    int m_calls = 0;
};

namespace {

using engine::testing::TempDir;

class Legacy : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        m_palette = QApplication::palette();
        m_main = std::make_unique<MainWindow>();
        m_main->resize(900, 700);
        m_main->show();
        QApplication::setActiveWindow(m_main.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_main.get()));
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_service = service.get();
        m_previous = platform::setMessageService(std::move(service));
        setModalWaitEnabled(false);
    }
    void TearDown() override {
        for (const QPointer<QWidget>& form : m_forms) delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setMessageService(std::move(m_previous));
        setModalWaitEnabled(true);
        m_main.reset();
        QApplication::setPalette(m_palette);
        framework::releaseGlobal(QStringLiteral("oApp"));
        framework::releaseGlobal(QStringLiteral("glFinalSave"));
    }

    template <class T>
    T* make(const QString& className) {
        QObject* made = framework::createObject(QStringLiteral("legacy,") + className);
        auto* object = qobject_cast<T*>(made);
        EXPECT_NE(object, nullptr) << className.toStdString();
        if (!object) delete made;
        if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isWindow()) {
            m_forms.append(widget);
        }
        return object;
    }
    // A shown modeless form of CLASSNAME inside the main window.
    template <class T = vyform>
    T* form(const QString& className = QStringLiteral("vyform"),
            const QString& caption = QStringLiteral("Form")) {
        T* made = make<T>(className);
        if (!made) return nullptr;
        made->setWindowTitle(caption);
        made->resize(400, 300);
        return made;
    }
    // A control of CLASSNAME on FORM.
    template <class T>
    T* place(QWidget* on, const QString& className, int top = 20) {
        T* control = make<T>(className);
        if (!control) return nullptr;
        control->setParent(on);
        control->move(20, top);
        control->show();
        return control;
    }

    std::unique_ptr<MainWindow> m_main;
    platform::ScriptedMessageService* m_service = nullptr;
    std::unique_ptr<platform::MessageService> m_previous;
    QList<QPointer<QWidget>> m_forms;
    QPalette m_palette;
};

// Gives the desktop palette window text and background colours whose numbers have one, two and
// three digits.
void mixedPalette() {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, QColor(0, 12, 255));
    palette.setColor(QPalette::Window, QColor(7, 128, 64));
    QApplication::setPalette(palette);
}

constexpr int kMixedFore = 0 + 12 * 256 + 255 * 65536;
constexpr int kMixedBack = 7 + 128 * 256 + 64 * 65536;

TEST_F(Legacy, ClassesCarryTheirCaptionsAndSettings) {
    struct Case {
        const char* className;
        const char* caption;  // null: the class has no caption
    };
    const Case captions[] = {
        {"vycommandbutton", "Command1"},
        {"vycancel", "Cancel"},
        {"vyhelpbutton", "Help"},
        {"vylargecommandbutton", ""},
        {"vytoolbarbutton", ""},
        {"vyvcrbutton", ""},
        {"vytoolbar", "Toolbar1"},
        {"vylabel", "Label1"},
        {"vylargelabel", "Label1"},
        {"vylabelwrap", "Label1"},
        {"vylinelabel", "Label1"},
        {"vycheckbox", "Check1"},
        {"vyform", "Form"},
        {"vydialog", "Form"},
        {"vyeditor", "Form"},
    };
    for (const Case& c : captions) {
        std::unique_ptr<QObject> object(
            framework::createObject(QStringLiteral("legacy,") + c.className));
        ASSERT_NE(object, nullptr) << c.className;
        EXPECT_EQ(object->property("Caption").toString(), QString::fromLatin1(c.caption))
            << c.className;
    }

    struct Focus {
        const char* className;
        bool takesFocus;
    };
    const Focus focus[] = {
        {"vytextbox", true},
        {"vytextboxnoedit", false},
        {"vytextboxnoeditthin", false},
        {"vycalcbox", false},
        {"vyeditbox", false},
        {"vyeditablebox", true},
        {"vytextboxfornotebook", true},
    };
    for (const Focus& c : focus) {
        std::unique_ptr<QObject> object(
            framework::createObject(QStringLiteral("legacy,") + c.className));
        auto* widget = qobject_cast<QWidget*>(object.get());
        ASSERT_NE(widget, nullptr) << c.className;
        EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, c.takesFocus) << c.className;
    }

    std::unique_ptr<QObject> help(framework::createObject("legacy,vyhelpbutton"));
    EXPECT_EQ(qobject_cast<QWidget*>(help.get())->toolTip(), "Bring up Help screen");
    std::unique_ptr<vylabelwrap> wrap(make<vylabelwrap>("vylabelwrap"));
    EXPECT_TRUE(wrap->wordWrap());
    std::unique_ptr<vylabel> label(make<vylabel>("vylabel"));
    EXPECT_FALSE(label->wordWrap());
    std::unique_ptr<vydropdown> dropdown(make<vydropdown>("vydropdown"));
    EXPECT_FALSE(dropdown->isEditable()) << "a drop-down list takes no typing";
    std::unique_ptr<vytextboxfornotebook> notebook(
        make<vytextboxfornotebook>("vytextboxfornotebook"));
    EXPECT_TRUE(notebook->isReadOnly());
    std::unique_ptr<vypicturecheckbox> picture(make<vypicturecheckbox>("vypicturecheckbox"));
    EXPECT_EQ(picture->text(), "");
    EXPECT_EQ(picture->property("Style").toInt(), 1);
    std::unique_ptr<vygrid> grid(make<vygrid>("vygrid"));
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 17);
    for (const char* plain : {"vylistbox", "vyline", "vyshape", "vytimer"}) {
        std::unique_ptr<QObject> object(framework::createObject(QStringLiteral("legacy,") + plain));
        EXPECT_NE(object, nullptr) << plain;
    }

    std::unique_ptr<vyoptiongroup> group(make<vyoptiongroup>("vyoptiongroup"));
    ASSERT_EQ(group->buttonCount(), 2);
    EXPECT_EQ(group->button(1)->text(), "Option1");
    EXPECT_EQ(group->button(2)->text(), "Option2");
    EXPECT_TRUE(group->button(1)->isChecked()) << "Option1 holds value 1";
    EXPECT_FALSE(group->button(2)->isChecked()) << "Option2 holds value 0";
    EXPECT_EQ(group->property("Value").toInt(), 1);
    group->setValue(2);
    EXPECT_EQ(group->value(), 2);
    EXPECT_FALSE(group->button(1)->isChecked());
    group->setValue(5);
    EXPECT_EQ(group->value(), 0) << "a number beyond the buttons selects none";

    std::unique_ptr<vypageframe> pages(make<vypageframe>("vypageframe"));
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "Page1");
    EXPECT_EQ(pages->tabText(1), "Page2");
    EXPECT_EQ(pages->widget(1)->objectName(), "Page2");
    EXPECT_EQ(pages->property("ActivePage").toInt(), 1);
}

TEST_F(Legacy, FormsShowInsideTheMainWindow) {
    auto* plain = form<vyform>();
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->showTips());
    EXPECT_EQ(plain->property("Icon").toString(), "..\\graphics\\vy.ico");
    EXPECT_NE(plain->findChild<formcolor*>("objFormColor"), nullptr);
    plain->Show();
    auto* frame = qobject_cast<QMdiSubWindow*>(plain->parentWidget());
    ASSERT_NE(frame, nullptr) << "inside the main window";
    EXPECT_EQ(frame->mdiArea(), m_main->area());
    const QPoint areaCentre = m_main->area()->rect().center();
    EXPECT_LE((frame->geometry().center() - areaCentre).manhattanLength(), 2) << "centred";
    EXPECT_EQ(plain->property("WindowType").toInt(), vyform::kModeless);

    auto* dialog = form<vydialog>("vydialog");
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    EXPECT_EQ(dialog->property("WindowType").toInt(), vyform::kModal);
    EXPECT_EQ(dialog->borderStyle(), vyform::kFixedDialog);
    auto* dialogFrame = qobject_cast<QMdiSubWindow*>(dialog->parentWidget());
    ASSERT_NE(dialogFrame, nullptr);
    EXPECT_FALSE(dialogFrame->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialogFrame->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dialogFrame->minimumSize(), dialogFrame->maximumSize()) << "a fixed border";
    EXPECT_LE((dialogFrame->geometry().center() - areaCentre).manhattanLength(), 2);

    // A dialog's Show returns once it is hidden.
    setModalWaitEnabled(true);
    auto* waiting = form<vydialog>("vydialog");
    bool hiddenFirst = false;
    QTimer::singleShot(0, waiting, [waiting, &hiddenFirst] {
        hiddenFirst = true;
        waiting->Hide();
    });
    waiting->Show();
    EXPECT_TRUE(hiddenFirst) << "Show waited for the dialog to close";
    setModalWaitEnabled(false);

    auto* editor = form<vyeditor>("vyeditor");
    ASSERT_NE(editor, nullptr);
    editor->Show();
    auto* editorFrame = qobject_cast<QMdiSubWindow*>(editor->parentWidget());
    ASSERT_NE(editorFrame, nullptr);
    EXPECT_EQ(editor->borderStyle(), vyform::kSizable);
    EXPECT_NE(editorFrame->minimumSize(), editorFrame->maximumSize()) << "sizable";
    EXPECT_GT((editorFrame->geometry().center() - areaCentre).manhattanLength(), 2)
        << "an editor is not centred";
    EXPECT_EQ(editor->property("cSaveCaption").toString(), "");
}

// While a dialog waits, the other forms and the main window take no input; the dialog does.
TEST_F(Legacy, DialogWaitBlocksInputToEveryOtherForm) {
    auto* other = form<vyform>();
    ASSERT_NE(other, nullptr);
    int otherClicks = 0;
    auto* otherButton = new QPushButton(QStringLiteral("Other"), other);
    otherButton->setGeometry(10, 10, 80, 25);
    QObject::connect(otherButton, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });
    other->Show();
    auto* dialog = form<vydialog>("vydialog");
    ASSERT_NE(dialog, nullptr);
    int dialogClicks = 0;
    auto* dialogButton = new QPushButton(QStringLiteral("Mine"), dialog);
    dialogButton->setGeometry(10, 10, 80, 25);
    QObject::connect(dialogButton, &QPushButton::clicked, [&dialogClicks] { ++dialogClicks; });

    setModalWaitEnabled(true);
    bool waited = false;
    QTimer::singleShot(20, dialog, [&] {
        waited = true;
        QTest::mouseClick(otherButton, Qt::LeftButton);
        QTest::mouseClick(dialogButton, Qt::LeftButton);
        dialog->Hide();
    });
    dialog->Show();
    setModalWaitEnabled(false);
    EXPECT_TRUE(waited);
    EXPECT_EQ(otherClicks, 0) << "another form's button ran during the dialog's wait";
    EXPECT_EQ(dialogClicks, 1);
    QTest::mouseClick(otherButton, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1) << "input reaches the form again after the wait";
}

TEST_F(Legacy, CancelReleasesOnlyItsOwnForm) {
    auto* first = form<vyform>();
    auto* second = form<vyform>();
    ASSERT_TRUE(first && second);
    auto* firstCancel = place<vycancel>(first, "vycancel", 100);
    auto* firstText = place<vytextbox>(first, "vytextbox", 20);
    place<vycancel>(second, "vycancel", 100);
    first->Show();
    second->Show();
    QPointer<vyform> firstAlive(first), secondAlive(second);

    // Esc in the first form presses its own cancel button.
    m_main->area()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    firstText->setFocus();
    QTest::keyClick(firstText, Qt::Key_Escape);
    QTest::qWait(400);  // the button's animated press
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstAlive.isNull()) << "Esc pressed the cancel button";
    EXPECT_FALSE(secondAlive.isNull()) << "the other form's cancel button was not pressed";
    (void)firstCancel;

    // A click releases the form it sits on, never the main window around it.
    auto* secondCancel = second->findChild<vycancel*>();
    ASSERT_NE(secondCancel, nullptr);
    QTest::mouseClick(secondCancel, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the frames follow
    EXPECT_TRUE(secondAlive.isNull());
    EXPECT_TRUE(m_main->isVisible());
    EXPECT_TRUE(m_main->area()->subWindowList().isEmpty());

    // On a framework form it releases that form as well.
    QPointer<qelform> framed = new qelform;
    framed->setProperty("WindowType", qelform::kModeless);
    framed->resize(300, 200);
    auto* cancel = place<vycancel>(framed, "vycancel");
    framed->Init({});
    framed->Show();
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(framed.isNull());
    EXPECT_TRUE(m_main->isVisible());
}

class RecordingViewer : public platform::HelpViewer {
public:
    explicit RecordingViewer(QStringList* shown) : m_shown(shown) {}
    void show(const QString& file, const QString& anchor) override {
        *m_shown << file + u'#' + anchor;
    }

private:
    QStringList* m_shown;
};

TEST_F(Legacy, HelpButtonOpensTheApplicationsHelp) {
    auto* on = form<vyform>();
    auto* help = place<vyhelpbutton>(on, "vyhelpbutton");
    on->Show();
    QStringList shown;
    auto previous = platform::setHelpViewer(std::make_unique<RecordingViewer>(&shown));
    const QString file = QStringLiteral(KES_SOURCE_DIR "/src/platform/help/kestrine-help.html");
    platform::setHelpFile(file);
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList{file + u'#'}) << "the help file at its default topic";
    platform::setHelpViewer(std::move(previous));
}

TEST_F(Legacy, TextBoxesShowNAForNull) {
    auto* on = form<vyform>();
    auto* box = place<vytextbox>(on, "vytextbox", 20);
    auto* notebook = place<vytextboxfornotebook>(on, "vytextboxfornotebook", 50);
    on->Show();
    EXPECT_EQ(box->text(), "") << "no value yet";
    struct Case {
        const char* what;
        QVariant value;
        const char* shown;
        const char* notebookShown;
    };
    const Case cases[] = {
        {"invalid", QVariant(), "NA", "NA"},
        {"null number", QVariant(QMetaType::fromType<double>()), "NA", "NA"},
        {"null text", QVariant(QMetaType::fromType<QString>()), "NA", "NA"},
        {"number", 12.5, "12.5", "12.5"},
        {"zero", 0, "0", "0"},
        {"padded text", QStringLiteral("  Acme  "), "  Acme  ", "Acme"},
        {"empty text", QString(""), "", ""},
    };
    for (const Case& c : cases) {
        box->setProperty("Value", c.value);
        notebook->setProperty("Value", c.value);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.shown)) << c.what;
        EXPECT_EQ(notebook->text(), QString::fromLatin1(c.notebookShown)) << c.what;
        EXPECT_EQ(box->property("Value"), c.value) << c.what << ": the value is kept as given";
    }
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "typed");
    EXPECT_EQ(box->property("Value").toString(), "typed");
}

TEST_F(Legacy, CalcBoxTakesItsTagsExpressionOnEveryRefresh) {
    TempDir dir;
    const std::string path = dir.file("prices.dbf");
    {
        const engine::FieldSpec fields[] = {{"PRICE", 'N', 8, 2}};
        auto table = engine::Table::create(path, fields);
        ASSERT_TRUE(table.ok());
        for (double price : {10.5, 20.0}) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            ASSERT_TRUE((*table)->setValue(0, engine::Value::num(price, 2, 8)).ok());
        }
        ASSERT_TRUE((*table)->close().ok());
    }
    engine::Session session;
    framework::WorkspaceScope scope(session);
    auto area = session.use(path);
    ASSERT_TRUE(area.ok());
    framework::setGlobal(QStringLiteral("gnShares"), 3);

    std::vector<framework::ErrorEvent> errors;
    auto previousRouter = framework::setErrorRouter([&errors](const framework::ErrorEvent& event) {
        errors.push_back(event);
        return QString();
    });

    auto* on = form<vyform>();
    auto* calc = place<vycalcbox>(on, "vycalcbox");
    on->Show();

    struct Step {
        const char* what;
        const char* tag;
        std::function<void()> before;
        QVariant value;
        int errors;
    };
    const Step steps[] = {
        {"empty tag keeps the value", "", [&] { calc->setProperty("Value", 7); }, 7, 0},
        {"blank tag keeps the value", "   ", [] {}, 7, 0},
        {"a field times a variable", "prices.price * gnShares", [] {}, 31.5, 0},
        {"the next record on refresh", "prices.price * gnShares",
         [&] { ASSERT_TRUE((*area)->table().goTo(2).ok()); }, 60.0, 0},
        {"a changed variable on refresh", "price * gnShares",
         [] { framework::setGlobal(QStringLiteral("gnShares"), 1); }, 20.0, 0},
        {"a failing expression keeps the value", "nosuchvariable + 1", [] {}, 20.0, 1},
    };
    for (const Step& step : steps) {
        step.before();
        calc->setProperty("Tag", QString::fromLatin1(step.tag));
        on->Refresh();  // the form refreshes its controls
        EXPECT_DOUBLE_EQ(calc->property("Value").toDouble(), step.value.toDouble()) << step.what;
        EXPECT_EQ(static_cast<int>(errors.size()), step.errors) << step.what;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].object, calc);
    EXPECT_EQ(errors[0].number, 12) << "variable not found";
    EXPECT_EQ(calc->text(), "20");
    EXPECT_EQ(calc->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight) << "a number";

    // A value wider than the narrow box shows from its start.
    calc->resize(60, calc->height());
    calc->setProperty("Tag", QStringLiteral("\"HOLRIV PARTNERS      \""));
    on->Refresh();
    EXPECT_EQ(calc->text(), "HOLRIV PARTNERS      ");
    EXPECT_EQ(calc->cursorPosition(), 0);
    EXPECT_EQ(calc->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    framework::setErrorRouter(std::move(previousRouter));
    framework::releaseGlobal(QStringLiteral("gnShares"));
    delete on;  // before the workspace its controls read
}

TEST_F(Legacy, NotebookTextBoxTakesTheRecordsColourOnFocus) {
    TempDir dir;
    const std::string path = dir.file("stocks.dbf");
    const int colours[] = {0x0000FF, 0x00FF80, 0x123456};
    {
        const engine::FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"COLOR", 'N', 10, 0}};
        auto table = engine::Table::create(path, fields);
        ASSERT_TRUE(table.ok());
        for (int colour : colours) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            ASSERT_TRUE((*table)->setValue(0, engine::Value::character("Stock")).ok());
            ASSERT_TRUE((*table)->setValue(1, engine::Value::num(colour)).ok());
        }
        ASSERT_TRUE((*table)->close().ok());
    }
    engine::Session session;
    framework::WorkspaceScope scope(session);
    auto area = session.use(path);
    ASSERT_TRUE(area.ok());

    auto* on = form<vyform>();
    auto* grid = make<vygrid>("vygrid");
    grid->setParent(on);
    grid->resize(360, 200);
    grid->addColumn(QStringLiteral("Column1"), QStringLiteral("Name"))
        ->setControlSource(QStringLiteral("stocks.name"));
    grid->setRecordSource(QStringLiteral("stocks"));
    grid->show();
    auto* box = new vytextboxfornotebook(grid->viewport());
    box->show();
    auto* other = place<vytextbox>(on, "vytextbox", 250);
    on->Show();

    for (std::uint32_t recno : {2u, 1u, 3u}) {
        ASSERT_TRUE((*area)->table().goTo(recno).ok());
        other->setFocus();
        box->setFocus();
        EXPECT_EQ(box->palette().color(QPalette::Base), toQColor(colours[recno - 1]))
            << "record " << recno;
    }
    // As the control of a column it opens on the current cell with the cell's value, and takes
    // the colour of the record the user moves to.
    grid->addColumn(QStringLiteral("Column2"), QStringLiteral("Colour"))
        ->setControlSource(QStringLiteral("stocks.color"));
    grid->setColumnControl(2, QStringLiteral("legacy,vytextboxfornotebook"));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    const std::pair<Qt::Key, int> moves[] = {
        {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_Up, 0}};
    for (const auto& [key, row] : moves) {
        QTest::keyClick(QApplication::focusWidget(), key);
        auto* control = qobject_cast<vytextboxfornotebook*>(grid->currentControl());
        ASSERT_NE(control, nullptr) << "row " << row;
        EXPECT_EQ(grid->currentIndex().row(), row);
        EXPECT_TRUE(control->hasFocus()) << "row " << row;
        EXPECT_EQ(control->text(), QString::number(colours[row])) << "row " << row;
        EXPECT_EQ(control->palette().color(QPalette::Base), toQColor(colours[row]))
            << "row " << row;
    }
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->currentControl(), nullptr) << "the name column has no control of its own";

    // A text box outside a grid keeps its colour.
    auto* loose = place<vytextboxfornotebook>(on, "vytextboxfornotebook", 280);
    const QColor before = loose->palette().color(QPalette::Base);
    loose->setFocus();
    EXPECT_EQ(loose->palette().color(QPalette::Base), before);
    delete on;  // before the workspace its grid shows
}

TEST_F(Legacy, CheckBoxTurnsBoldOnClick) {
    auto* on = form<vyform>();
    auto* check = place<vycheckbox>(on, "vycheckbox");
    on->Show();
    EXPECT_FALSE(check->font().bold());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(check->font().bold(), !shellVersion4());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(check->font().bold(), !shellVersion4()) << "stays bold";
    EXPECT_FALSE(osVersionText().isEmpty());
}

TEST_F(Legacy, SchemeColoursComeFromThePalette) {
    mixedPalette();
    EXPECT_EQ(systemSchemeText(1, 2), "RGB(0,12,255,7,128,64)");
    EXPECT_EQ(WindowsForeColor(1, 2), kMixedFore);
    EXPECT_EQ(WindowsBackColor(1, 2), kMixedBack);

    loadWindowsColors();
    loadWindowsColors();
    auto fore = framework::callProcedure(QStringLiteral("WindowsForeColor"), {1, 2});
    auto back = framework::callProcedure(QStringLiteral("windowsbackcolor"), {1, 2});
    ASSERT_TRUE(fore.ok() && back.ok());
    EXPECT_EQ(fore.value().toInt(), kMixedFore);
    EXPECT_EQ(back.value().toInt(), kMixedBack);

    // The form's colour object colours the form; a line label takes the form's background.
    auto* on = form<vyform>();
    auto* colours = on->findChild<formcolor*>("objFormColor");
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->WindowsForeColor(1, 2), kMixedFore);
    EXPECT_EQ(colours->WindowsBackColor(1, 2), kMixedBack);
    EXPECT_EQ(on->palette().color(QPalette::WindowText), QColor(0, 12, 255));
    EXPECT_EQ(on->palette().color(QPalette::Window), QColor(7, 128, 64));
    auto* line = place<vylinelabel>(on, "vylinelabel");
    EXPECT_TRUE(line->autoFillBackground());
    EXPECT_EQ(line->palette().color(QPalette::Window), QColor(7, 128, 64));

    // Unlike the framework's colour object it has no switch: a second scan colours again.
    QPalette plain = on->palette();
    plain.setColor(QPalette::Window, Qt::white);
    on->setPalette(plain);
    colours->ScanColor();
    EXPECT_EQ(on->palette().color(QPalette::Window), QColor(7, 128, 64));
}

TEST_F(Legacy, GridColoursItsHeadersOnceWhenItInitialises) {
    mixedPalette();
    auto* on = form<vyform>();
    auto* grid = new vygrid(on);
    for (const char* name : {"Column1", "Column2", "Column3"}) {
        grid->addColumn(QString::fromLatin1(name), QString::fromLatin1(name));
    }
    grid->Init({});
    grid->show();
    on->Show();
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(testing::headerData(*grid, column, Qt::ForegroundRole).value<QColor>(),
                  QColor(0, 12, 255))
            << column;
        EXPECT_EQ(testing::headerData(*grid, column, Qt::BackgroundRole).value<QColor>(),
                  QColor(7, 128, 64))
            << column;
    }
    // A refresh by name refreshes the columns (their headers' update expressions run) and
    // leaves the colours.
    grid->column(2)->header()->setColors(Qt::red, Qt::yellow);
    refreshcounter counter;
    framework::setGlobalObject(QStringLiteral("goCounter"), &counter);
    grid->column(2)->header()->setProperty("cUpdateExpression",
                                           "STR(goCounter.Next(), 1) + ' refresh'");
    ASSERT_TRUE(QMetaObject::invokeMethod(on, "Refresh"));
    EXPECT_EQ(testing::headerData(*grid, 1, Qt::DisplayRole).toString(), "1 refresh")
        << "the form's refresh reaches each column once";
    ASSERT_TRUE(QMetaObject::invokeMethod(on, "Refresh"));
    EXPECT_EQ(testing::headerData(*grid, 1, Qt::DisplayRole).toString(), "2 refresh");
    framework::releaseGlobal(QStringLiteral("goCounter"));
    EXPECT_EQ(testing::headerData(*grid, 1, Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow))
        << "not coloured again";
    EXPECT_EQ(testing::headerData(*grid, 0, Qt::BackgroundRole).value<QColor>(),
              QColor(7, 128, 64));
}

TEST_F(Legacy, ToolbarGoesInvisibleWhenDestroyed) {
    auto* toolbar = make<vytoolbar>("vytoolbar");
    m_main->addToolBar(toolbar);
    toolbar->show();
    ASSERT_TRUE(toolbar->isVisible());
    QSignalSpy shown(toolbar, &QToolBar::visibilityChanged);
    delete toolbar;
    ASSERT_EQ(shown.count(), 1);
    EXPECT_FALSE(shown[0][0].toBool()) << "hidden before it goes";

    QPointer<vytoolbar> released = make<vytoolbar>("vytoolbar");
    m_main->addToolBar(released);
    released->show();
    QMetaObject::invokeMethod(released, "Release");
    EXPECT_FALSE(released->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(released.isNull());
}

TEST_F(Legacy, EditorsStandInTheWindowMenuWhileOpen) {
    standinapp app;
    framework::setGlobalObject(QStringLiteral("oApp"), &app);
    framework::setGlobal(QStringLiteral("glFinalSave"), false);

    auto* portfolios = form<vyeditor>("vyeditor", QStringLiteral("Portfolio Editor"));
    auto* screens = form<vyeditor>("vyeditor", QStringLiteral("Screen Editor"));
    ASSERT_TRUE(portfolios && screens);
    EXPECT_NE(portfolios->objectName(), screens->objectName()) << "each editor has its own name";
    auto* text = place<vytextbox>(portfolios, "vytextbox");

    QMetaObject::invokeMethod(portfolios, "open");
    QMetaObject::invokeMethod(screens, "open");
    ASSERT_EQ(app.entries.size(), 2);
    EXPECT_EQ(app.entries[0].name, portfolios->objectName());
    EXPECT_EQ(app.entries[1].name, screens->objectName());
    EXPECT_EQ(app.captions(), (QStringList{"Portfolio Editor", "Screen Editor"}));
    EXPECT_TRUE(portfolios->isVisible());
    portfolios->open();
    EXPECT_EQ(app.entries.size(), 2) << "an open editor is not added twice";

    // Closing with glFinalSave false hides: the same window opens again as it was.
    text->setProperty("Value", QStringLiteral("kept"));
    QMetaObject::invokeMethod(portfolios, "close");
    EXPECT_EQ(app.captions(), QStringList{"Screen Editor"}) << "only its own entry goes";
    EXPECT_FALSE(portfolios->frameWidget()->isVisible());
    QPointer<vyeditor> alive(portfolios);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    portfolios->open();
    EXPECT_TRUE(portfolios->frameWidget()->isVisible());
    EXPECT_EQ(text->property("Value").toString(), "kept");
    EXPECT_EQ(app.captions(), (QStringList{"Screen Editor", "Portfolio Editor"}));

    // The title bar's close does the same.
    portfolios->frameWidget()->close();
    EXPECT_EQ(app.captions(), QStringList{"Screen Editor"});
    EXPECT_FALSE(alive.isNull());
    EXPECT_FALSE(portfolios->frameWidget()->isVisible());

    // With glFinalSave true the editor is released.
    framework::setGlobal(QStringLiteral("glFinalSave"), true);
    QPointer<vyeditor> screensAlive(screens);
    screens->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screensAlive.isNull());
    EXPECT_TRUE(app.entries.isEmpty());

    // Closing an editor that is not open takes no other window's entry.
    auto* again = form<vyeditor>("vyeditor", QStringLiteral("Portfolio Editor"));
    app.AddFormToMenu(QStringLiteral("other"), QStringLiteral("Portfolio Editor"));
    framework::setGlobal(QStringLiteral("glFinalSave"), false);
    again->close();
    EXPECT_EQ(app.captions(), QStringList{"Portfolio Editor"});
}

TEST_F(Legacy, EditorWithoutApplicationObjectStillOpens) {
    auto* editor = form<vyeditor>("vyeditor", QStringLiteral("View Editor"));
    ASSERT_NE(editor, nullptr);
    editor->open();
    EXPECT_TRUE(editor->isVisible());
    editor->close();
    EXPECT_FALSE(editor->frameWidget()->isVisible());
}

}  // namespace
}  // namespace ui::legacy

#include "legacy_test.moc"
