/*
 * Checks the behaviour of TzkForm inside a real main window, mostly through a subclass that counts
 * the calls to its overrides. The tests follow a form through its task tab, its MDI frame, the
 * question on closing, modal runs and the connection it belongs to. Forms are owned by the main
 * window, by a connection window or by another form, and that owner decides which connection they
 * use. Tests that meet a modal dialog arrange the reply before the call that opens it, since that
 * call does not return until the dialog is gone.
 */
#include "fixture.h"

#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkoption.h"
#include "platform/rtl/exceptions.h"
#include "core/zktaskbar.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window with the six operations counted and a page control.
class TestForm : public TzkForm
{
public:
    explicit TestForm(QObject *owner, int pages = 3)
        : TzkForm(owner)
    {
        auto *layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        tabs = new QTabWidget(this);
        for (int i = 0; i < pages; ++i)
            tabs->addTab(new QWidget, QStringLiteral("page %1").arg(i));
        layout->addWidget(tabs);
        // Called last, when the controls exist, and from this class's own constructor, so a
        // virtual called from there already reaches the counting overrides. From the TzkForm
        // constructor it would not.
        InitForm();
    }
    void ChangedIsNew() override { ++changedIsNew; }
    void Compile() override
    {
        ++compiled;
        // Clearing the flag is how a compile tells the closing form that nothing is left to save.
        // With compileClears false the form stays modified and the close is refused.
        if (compileClears)
            SetModified(false);
    }
    void Reload() override { ++reloaded; }
    void DBChange() override { ++dbChanged; }
    void escapeCloses(bool closes) { SetEscapeCloses(closes); }
    void LoadWindowLayout() override { ++layoutLoaded; }
    void SaveWindowLayout() override { ++layoutSaved; }

    QLineEdit *edit = nullptr;
    QTabWidget *tabs = nullptr;
    // Initialised before the constructor body runs, so calls made during InitForm() are counted
    // from zero.
    int changedIsNew = 0, compiled = 0, reloaded = 0, dbChanged = 0, layoutLoaded = 0, layoutSaved = 0;
    bool compileClears = true;
};

} // namespace

class FormTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        w = createMain();
    }
    TfrmMain *w = nullptr;
};

TEST_F(FormTest, TaskTabCaptionImageHintAndRemoval)
{
    auto *form = new TestForm(w);
    form->setWindowTitle(QStringLiteral("TABLE - db.dbo.T"));
    // There is no tab to hold the caption before CreateTaskButton(), so it is dropped and reads
    // back empty.
    form->SetTaskCaption(QStringLiteral("no tab yet"));
    EXPECT_EQ(form->GetTaskCaption(), QString());

    form->CreateTaskButton();
    form->ShowMDIChild();
    TzkTaskBar *bar = w->pagTaskBar();
    // Tabs are found by the form's id, which is their tag, not by position.
    const int tab = bar->IndexOfTag(form->FormID());
    ASSERT_GE(tab, 0);
    EXPECT_EQ(bar->currentIndex(), tab);
    EXPECT_EQ(bar->tabToolTip(tab), QStringLiteral("TABLE - db.dbo.T"));

    form->SetTaskCaption(QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(form->GetTaskCaption(), QStringLiteral("0123456789abcdef"));
    // Sixteen characters are still kept whole. At seventeen the first 14 stay and an ellipsis
    // follows, so 0123456789abcdefg becomes 0123456789abcd….
    form->SetTaskCaption(QStringLiteral("0123456789abcdefg"));
    EXPECT_EQ(form->GetTaskCaption(), QStringLiteral("0123456789abcd…"));

    form->SetObjType(45);
    EXPECT_EQ(bar->ImageIndex(tab), 45);
    EXPECT_FALSE(bar->tabIcon(tab).isNull());
    // The tooltip must follow a title that changes after the tab was made.
    form->setWindowTitle(QStringLiteral("renamed"));
    EXPECT_EQ(bar->tabToolTip(tab), QStringLiteral("renamed"));

    // The id is read first, because deleting the frame takes the form with it.
    const int id = form->FormID();
    delete form->MDIFrame();
    EXPECT_EQ(bar->IndexOfTag(id), -1);
}

TEST_F(FormTest, FormsKeepTheirFontInsideTheMainWindow)
{
    // Differs from the expected font in both family and size, so a font inherited from the main
    // window would fail either check.
    QFont mainFont(QStringLiteral("DejaVu Sans Mono"));
    mainFont.setPixelSize(20);
    w->setFont(mainFont);
    // Inside an MDI frame the form gets a new parent, which is where Qt could pass another font
    // down; the second round leaves the form without a frame.
    for (const bool mdi : {true, false}) {
        SCOPED_TRACE(mdi);
        auto *form = new TestForm(w);
        if (mdi)
            form->ShowMDIChild();
        for (QWidget *widget : std::initializer_list<QWidget *>{form, form->edit}) {
            EXPECT_EQ(widget->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
            EXPECT_EQ(widget->font().pixelSize(), 12);
        }
        if (mdi)
            delete form->MDIFrame();
        else
            delete form;
    }
}

// A connection window as owner is the answer itself. The main window stands for the connection
// selected in its combo box, another TzkForm passes on its own connection, and any other object
// gives null.
TEST_F(FormTest, OwnerFormByOwner)
{
    FakeConnection connection;
    EXPECT_EQ(TestForm(&connection).OwnerForm(), &connection);
    EXPECT_EQ(TestForm(w).OwnerForm(), nullptr) << "no connection selected";
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ srv.master"), &connection);
    // This selection turns the null result above into a connection for forms owned by the main
    // window.
    w->cmbDBName()->setCurrentIndex(0);
    TestForm fromMain(w);
    EXPECT_EQ(fromMain.OwnerForm(), &connection);
    EXPECT_EQ(TestForm(&fromMain).OwnerForm(), &connection);
    QObject other;
    EXPECT_EQ(TestForm(&other).OwnerForm(), nullptr);
}

TEST_F(FormTest, OwnedFormGoesWithItsOwner)
{
    auto *connection = new FakeConnection;
    // QPointer turns null when its object is destroyed, so the checks after the delete never touch
    // freed memory.
    QPointer<TestForm> form = new TestForm(connection);
    form->ShowMDIChild();
    QPointer<QMdiSubWindow> frame = form->MDIFrame();
    // The frame sits in the MDI area, not under the connection, so it disappears only if the
    // form's destruction removes it.
    delete connection;
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(frame.isNull());
}

TEST_F(FormTest, ADeletedFormTakesItsFrameAlong)
{
    QMdiArea *area = w->MDIClient();
    // The counts are compared with this starting value, so windows already in the area do not
    // matter.
    const qsizetype before = area->subWindowList().size();
    auto *form = new TestForm(w);
    form->setWindowTitle(QStringLiteral("削除されるフォーム"));
    form->ShowMDIChild();
    QPointer<QMdiSubWindow> frame = form->MDIFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(area->subWindowList().size(), before + 1);
    // Deletes the form and not the frame, the reverse of the other tests. No events are processed
    // before the checks, so the frame must be gone when the delete returns.
    delete form;
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(area->subWindowList().size(), before);
}

// The frame is built around the size the form was given before it shows:
// the form is laid out once, at that size, and opens inside the area.
TEST_F(FormTest, AnMDIChildIsSizedOnceAtItsOwnSizeInsideTheArea)
{
    w->show();
    auto *form = new TestForm(w);
    form->resize(520, 330);
    struct ResizeCount : QObject
    {
        QList<QSize> sizes;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize)
                sizes << static_cast<QResizeEvent *>(event)->size();
            // Returning false lets the form handle the event as usual; the filter only records it.
            return false;
        }
    } count;
    // Installed after the resize and before the form shows, so the list holds what showing causes.
    // A frame that first took a default size and then corrected it would leave a second entry.
    form->installEventFilter(&count);
    form->ShowMDIChild();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(520, 330));
    EXPECT_EQ(count.sizes, QList<QSize>{QSize(520, 330)});

    // A second, wide form opens inside the area where it fits, not where the
    // area placed its first size.
    const QSize room = w->MDIClient()->viewport()->size();
    auto *wide = new TestForm(w);
    // Leaves little room to move: in a viewport 800 wide the form gets 760, so a frame placed more
    // than 40 pixels from the left would stick out on the right.
    wide->resize(room.width() - 40, 200);
    wide->ShowMDIChild();
    QCoreApplication::processEvents();
    // Frame geometry is in viewport coordinates, so the area starts at 0,0.
    EXPECT_TRUE(QRect(QPoint(), room).contains(wide->MDIFrame()->geometry()))
        << wide->MDIFrame()->x() << " " << wide->MDIFrame()->width() << " of " << room.width();
    delete wide->MDIFrame();
    delete form->MDIFrame();
}

TEST_F(FormTest, CloseQuestionYesNoCancel)
{
    // One row per outcome. Only a Yes compiles, and it closes the form only if the compile cleared
    // the modified flag; No closes without compiling, and Cancel does neither.
    struct Case
    {
        const char *name;
        const char *answer;
        bool compileClears;
        bool closes;
        int compiled;
    };
    const Case cases[] = {
        {"cancel keeps it open", "Cancel", true, false, 0},
        {"no closes without compiling", "No", true, true, 0},
        {"yes compiles and closes", "Yes", true, true, 1},
        {"yes that leaves it changed stays", "Yes", false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TestForm> form = new TestForm(w);
        form->compileClears = c.compileClears;
        form->ShowMDIChild();
        form->SetModified(true);
        // The reply is set up first because Close() asks its question from within the call.
        answer(c.answer);
        form->Close();
        // Lets a deletion left to the event loop happen before the pointer is tested.
        processEvents();
        EXPECT_EQ(form.isNull(), c.closes);
        // The counters live in the form, so they can be read only when it stayed open. A refused
        // close must not have saved the layout either.
        if (form) {
            EXPECT_EQ(form->compiled, c.compiled);
            EXPECT_EQ(form->layoutSaved, 0);
            form->SetModified(false);
            delete form->MDIFrame();
        }
    }
    // An unchanged form closes without a question and saves its layout.
    auto *form = new TestForm(w);
    // Called directly, on a form that was never shown: saving the layout belongs to the query
    // itself, not to the window going away.
    EXPECT_TRUE(form->CloseQuery());
    EXPECT_EQ(form->layoutSaved, 1);
    EXPECT_EQ(form->layoutLoaded, 1);
    delete form;
}

TEST_F(FormTest, OperationsAndMessages)
{
    TestForm form(w);
    form.SetIsNew(true);
    // Setting the same value again still notifies, so two calls count as two.
    form.SetIsNew(true);
    EXPECT_EQ(form.changedIsNew, 2);
    // The message is handled before the call returns; the counters are read with no event
    // processing in between.
    SendFormMessage(&form, WM_RELOAD);
    SendFormMessage(&form, WM_DBCHANGE);
    EXPECT_EQ(form.reloaded, 1);
    EXPECT_EQ(form.dbChanged, 1);
}

TEST_F(FormTest, CtrlPageKeysTurnPagesAndNeverReachTheControl)
{
    w->show();
    // With three pages the keys go from page 0 to 1 and back. With one page there is nothing to
    // turn, yet the key must still be kept from the edit.
    for (const int pages : {3, 1}) {
        SCOPED_TRACE(pages);
        auto *form = new TestForm(w, pages);
        form->ShowMDIChild();
        processEvents();
        form->edit->setFocus();
        processEvents();
        ASSERT_EQ(QApplication::focusWidget(), form->edit);
        form->edit->setText(QStringLiteral("abc"));
        // Between the first two of three characters, so a key that moved the cursor to either end
        // would show.
        form->edit->setCursorPosition(1);

        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::ControlModifier);
        QApplication::sendEvent(form->edit, &down);
        processEvents();
        EXPECT_EQ(form->tabs->currentIndex(), pages > 1 ? 1 : 0);
        EXPECT_EQ(form->edit->cursorPosition(), 1);

        QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::ControlModifier);
        // Sent to whatever has the focus now, since turning the page may have moved it.
        QApplication::sendEvent(QApplication::focusWidget(), &up);
        processEvents();
        EXPECT_EQ(form->tabs->currentIndex(), 0);
        delete form->MDIFrame();
    }
}

TEST_F(FormTest, PrefixMatrix)
{
    FakeConnection connection;
    connection.g_Schema = QStringLiteral("dbo");
    TdmSQLServer session;
    session.Connection->Params().SetValue(QStringLiteral("Database"), QStringLiteral("sales"));
    connection.dmSQLServer = &session;
    TestForm form(&connection);
    const TScriptOption saved = ScriptOption;

    // The option decides about the prefix in text mode: 0 always writes it, 1 only when the name
    // differs from the connection's current one (dbo, sales), 2 only when it differs from the
    // owner's name, 3 never. The comparison for 2 ignores outer blanks but not case, so " hr"
    // against "hr " gives nothing while "HR" against "hr" gives [HR]. smShow writes the prefix
    // whatever the option. In text mode on Azure the database prefix is left out, but the schema
    // prefix stays.
    struct Case
    {
        const char *name;
        TSourceMode mode;
        int option;
        bool azure;
        const char *schema, *ownerSchema, *schemaPrefix;
        const char *database, *ownerDatabase, *databasePrefix;
    };
    const Case cases[] = {
        {"shown: always", smShow, 3, false, "dbo", "x", "[dbo].", "sales", "x", "[sales]."},
        {"shown on Azure: always", smShow, 0, true, "dbo", "dbo", "[dbo].", "sales", "sales", "[sales]."},
        {"text 0", smText, 0, false, "dbo", "dbo", "[dbo].", "sales", "sales", "[sales]."},
        {"text 0 on Azure", smText, 0, true, "dbo", "dbo", "[dbo].", "sales", "sales", ""},
        {"text 1 current", smText, 1, false, "dbo", "x", "", "sales", "x", ""},
        {"text 1 other", smText, 1, false, "hr", "hr", "[hr].", "stock", "stock", "[stock]."},
        {"text 1 other on Azure", smText, 1, true, "hr", "hr", "[hr].", "stock", "stock", ""},
        {"text 2 same as owner", smText, 2, false, " hr", "hr ", "", " a", "a ", ""},
        {"text 2 differs", smText, 2, false, "hr", "dbo", "[hr].", "a", "b", "[a]."},
        {"text 2 case differs", smText, 2, false, "HR", "hr", "[HR].", "A", "a", "[A]."},
        {"text 3 never", smText, 3, false, "hr", "dbo", "", "a", "b", ""},
        // A name of blanks is a name (bracketed it is legal): it keeps its prefix.
        {"blank name", smShow, 0, false, "  ", "x", "[  ].", " ", "x", "[ ]."},
    };
    // Names must keep their case even with this on, as the row that expects [HR]. shows.
    zkOption.UseLowerName = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One form serves all rows, so each round sets every input and no row depends on the one
        // before.
        form.SourceMode = c.mode;
        ScriptOption.Owner = c.option;
        ScriptOption.Database = c.option;
        connection.IsAzure = c.azure;
        EXPECT_EQ(form.SchemaPrefix(QString::fromUtf8(c.schema), QString::fromUtf8(c.ownerSchema)),
                  QString::fromUtf8(c.schemaPrefix));
        EXPECT_EQ(form.DatabasePrefix(QString::fromUtf8(c.database), QString::fromUtf8(c.ownerDatabase)),
                  QString::fromUtf8(c.databasePrefix));
    }
    // A closing bracket inside a name is doubled, so a]b becomes [a]]b]. and cannot end the name
    // early. Only an empty name gives no prefix at all.
    EXPECT_EQ(TzkForm::NamePrefix(QStringLiteral("a]b")), QStringLiteral("[a]]b]."));
    EXPECT_EQ(TzkForm::NamePrefix(QStringLiteral(" ")), QStringLiteral("[ ]."));
    EXPECT_EQ(TzkForm::NamePrefix(QString()), QString());
    // ScriptOption is global, so the two fields changed here are put back for later tests.
    ScriptOption.Owner = saved.Owner;
    ScriptOption.Database = saved.Database;
}

TEST_F(FormTest, AFailingCompileOnCloseIsShownAndTheFormClosesLater)
{
    class FailingForm : public TestForm
    {
    public:
        using TestForm::TestForm;
        // Thrown in the middle of the close, after Yes was answered. The form must survive it,
        // still modified.
        void Compile() override { throw Exception(QStringLiteral("コンパイルエラー")); }
    };
    QPointer<FailingForm> form = new FailingForm(w);
    form->ShowMDIChild();
    form->SetModified(true);
    QString shown;
    // The wait for the error box is registered inside the first callback and before the click,
    // because the click is what leads to that box.
    WhenModal([&shown](QWidget *question) {
        // The error follows the answer.
        WhenModal(
            [&shown](QWidget *error) {
                // The texts of all labels are joined, so the check does not depend on which label
                // carries the message.
                for (QLabel *label : error->findChildren<QLabel *>())
                    shown += label->text();
                error->close();
            },
            question);
        question->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
    });
    form->Close();
    processEvents();
    ASSERT_FALSE(form.isNull()) << "kept open";
    EXPECT_TRUE(shown.contains(QStringLiteral("コンパイルエラー")));

    // With the flag cleared the form has no reason to ask, so the failing Compile() is not reached
    // again.
    form->SetModified(false);
    form->Close();
    processEvents();
    EXPECT_TRUE(form.isNull()) << "a later close still works";
}

TEST_F(FormTest, ModalFormReturnsItsResult)
{
    TestForm form(w, 1);
    // ShowModal() blocks, so whatever ends the dialog has to be registered beforehand.
    WhenModal([&form](QWidget *) { form.accept(); });
    EXPECT_EQ(form.ShowModal(), int(QDialog::Accepted));
    WhenModal([&form](QWidget *) { form.close(); });
    EXPECT_EQ(form.ShowModal(), int(QDialog::Rejected));
    // One save after two runs: closing stores the layout, and accept() adds none.
    EXPECT_EQ(form.layoutSaved, 1);

    // Esc asks as the close box does; Cancel keeps the dialog.
    form.SetModified(true);
    WhenModal([&form](QWidget *) {
        // Two replies in turn: Cancel answers the question raised by Esc and keeps the dialog up,
        // then No lets the close go through.
        answer("Cancel");
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &esc);
        EXPECT_TRUE(form.isVisible());
        answer("No");
        form.close();
    });
    EXPECT_EQ(form.ShowModal(), int(QDialog::Rejected));
    // No discards the changes but still saves the layout, so the count goes from 1 to 2, while the
    // cancelled Esc added nothing.
    EXPECT_EQ(form.layoutSaved, 2);

    // A form that turns Esc off stays open on it, from a control as from
    // itself; its own close (reject) still closes it.
    form.SetModified(false);
    form.escapeCloses(false);
    WhenModal([&form](QWidget *) {
        QTest::keyClick(form.edit, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        form.reject();
    });
    EXPECT_EQ(form.ShowModal(), int(QDialog::Rejected));
}

TEST_F(FormTest, SwitchingTheOwnerFormRebindsEveryQuery)
{
    auto script = std::make_shared<TScript>();
    // The script answers select 1 with a single row, so the queries can open without a server.
    ASSERT_TRUE(script->LoadText(QStringLiteral("rule exact: select 1\n  result: n int\n  row: 1\n")));
    TScriptedScope scope(script);
    FakeConnection first, second;
    TdmSQLServer firstSession, secondSession;
    first.dmSQLServer = &firstSession;
    second.dmSQLServer = &secondSession;
    // The sessions open in this order, which makes the second one connection 2 in the script's
    // log.
    for (TdmSQLServer *session : {&firstSession, &secondSession}) {
        session->Connection->Params().SetValue(QStringLiteral("Server"), QStringLiteral("srv"));
        ASSERT_NO_THROW(session->Connection->Open());
    }

    // A query of the form and one of a frame inside it.
    class QueryForm : public TzkForm
    {
    public:
        explicit QueryForm(QObject *owner)
            : TzkForm(owner)
        {
            top = new TFDQuery(this);
            // Its parent is a plain child widget, so it is reached only if the whole tree below
            // the form is searched, not just the direct children.
            inFrame = new TFDQuery(new QWidget(this));
            InitForm();
        }
        TFDQuery *top;
        TFDQuery *inFrame;
    } form(&first);
    EXPECT_EQ(form.top->Connection(), firstSession.Connection);
    EXPECT_EQ(form.inFrame->Connection(), firstSession.Connection);

    // An open query serves as the marker: rebinding closes it, so Active() tells whether one took
    // place.
    form.top->Open(QStringLiteral("select 1"));
    form.SetOwnerForm(&first);
    EXPECT_TRUE(form.top->Active()) << "the same connection window: no rebinding";

    form.SetOwnerForm(&second);
    EXPECT_FALSE(form.top->Active());
    EXPECT_EQ(form.top->Connection(), secondSession.Connection);
    EXPECT_EQ(form.inFrame->Connection(), secondSession.Connection);
    // Empties the log of what came before, so the single entry checked next belongs to the query
    // in the frame.
    script->ClearLog();
    form.inFrame->Open(QStringLiteral("select 1"));
    ASSERT_EQ(script->Log().size(), 1);
    EXPECT_EQ(script->Log().first().connection, 2);
    form.SetOwnerForm(nullptr);
    EXPECT_EQ(form.inFrame->Connection(), secondSession.Connection) << "no connection window: left alone";
}

TEST_F(FormTest, ConnectionRegistryAndComboFollowTheForm)
{
    FakeConnection one, two;
    // The same numbers are registered for these windows below; they tie a window, its combo item
    // and its colour together.
    one.MYSID = 11;
    two.MYSID = 22;
    ConnectionManager->AddConnection(one.FormID(), 11, QStringLiteral("sa"), QStringLiteral("db"), QStringLiteral("s1"),
                                     RGBColor(255, 0, 0));
    ConnectionManager->AddConnection(two.FormID(), 22, QStringLiteral("sa"), QStringLiteral("db"), QStringLiteral("s2"),
                                     RGBColor(0, 0, 255));
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ s1.db"), &one);
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ s2.db"), &two);
    // Session 22 was added second and is found at index 1; an unknown session gives -1.
    EXPECT_EQ(TzkForm::GetItemIndexHasSessionID(w->cmbDBName(), 22), 1);
    EXPECT_EQ(TzkForm::GetItemIndexHasSessionID(w->cmbDBName(), 33), -1);

    auto *form = new TestForm(&one);
    form->CreateTaskButton();
    EXPECT_EQ(ConnectionManager->GetSessionID(form->FormID()), 11);
    // Moves the form from session 11 to 22; after the display is switched, both the registry and
    // the combo box must show the new one.
    form->SetOwnerForm(&two);
    form->SwitchConnectionDisplay();
    EXPECT_EQ(ConnectionManager->GetSessionID(form->FormID()), 22);
    EXPECT_EQ(w->cmbDBName()->currentIndex(), 1);

    // Items are drawn in their session's colours.
    QImage image(40, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    TzkForm::ConnectionComboBoxDrawItem(w->cmbDBName(), 0, &painter, image.rect());
    // Painting has to end before the image is read.
    painter.end();
    // Item 0 belongs to session 11, registered in red. The corner pixel lies outside the text and
    // shows the background.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));

    const int id = form->FormID();
    delete form;
    // A form that is no longer registered reads as session 0; the id was kept from before the
    // delete.
    EXPECT_EQ(ConnectionManager->GetSessionID(id), 0);
}

TEST_F(FormTest, ActivationSelectsTheConnectionAndTheTab)
{
    FakeConnection plain, azure;
    TdmSQLServer plainSession, azureSession;
    auto params = [](TdmSQLServer &s, const char *user, const char *server, const char *db) {
        s.Connection->Params().SetValue(QStringLiteral("User_Name"), QString::fromLatin1(user));
        s.Connection->Params().SetValue(QStringLiteral("Server"), QString::fromLatin1(server));
        s.Connection->Params().SetValue(QStringLiteral("Database"), QString::fromLatin1(db));
    };
    // These values deliberately do not match the combo texts: one has stray blanks, the other a
    // user name with the server attached where the item says just ann. Selecting the right item
    // must not depend on equal text.
    params(plainSession, " sa ", "srv ", "sales");
    params(azureSession, "ann@x.example", "x.example", "app");
    plain.dmSQLServer = &plainSession;
    azure.dmSQLServer = &azureSession;
    azure.IsAzure = true;
    azure.g_UserID = QStringLiteral("ann");
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ srv.sales"), &plain);
    AddComboConnection(w->cmbDBName(), QStringLiteral("ann @ x.example.app"), &azure);

    auto *a = new TestForm(&azure);
    a->CreateTaskButton();
    a->ShowMDIChild();
    auto *p = new TestForm(&plain);
    p->CreateTaskButton();
    p->ShowMDIChild();
    processEvents();
    // The form shown last is the active one, so its connection is the one selected.
    EXPECT_EQ(w->cmbDBName()->currentIndex(), 0);
    EXPECT_EQ(w->pagTaskBar()->currentIndex(), w->pagTaskBar()->IndexOfTag(p->FormID()));

    w->MDIClient()->setActiveSubWindow(a->MDIFrame());
    processEvents();
    EXPECT_EQ(w->cmbDBName()->currentIndex(), 1);
    EXPECT_EQ(w->pagTaskBar()->currentIndex(), w->pagTaskBar()->IndexOfTag(a->FormID()));

    // A tab click brings its window forward.
    TzkTaskBar *bar = w->pagTaskBar();
    // The position is looked up by tag and the click lands in the middle of that tab, so the test
    // does not rely on the order of the tabs.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(bar->IndexOfTag(p->FormID())).center());
    processEvents();
    EXPECT_EQ(w->MDIClient()->activeSubWindow(), p->MDIFrame());
    EXPECT_EQ(w->cmbDBName()->currentIndex(), 0);

    // A tool window of its own selects its connection when it becomes active.
    {
        // Shown as a window of its own, without a frame or a task tab, so the MDI area's
        // activation cannot be what selects item 1. The block destroys it before the next step.
        TestForm tool(&azure);
        tool.show();
        tool.activateWindow();
        processEvents();
        EXPECT_EQ(w->cmbDBName()->currentIndex(), 1);
    }
    processEvents();

    // The item is the one that carries the window's connection, whatever
    // its text says now.
    plainSession.Connection->Params().SetValue(QStringLiteral("Database"), QStringLiteral("other"));
    // Moves the selection away first, so that index 0 afterwards can only come from the message.
    w->cmbDBName()->setCurrentIndex(1);
    SendFormMessage(p, ZK_FORMACTIVATE);
    EXPECT_EQ(w->cmbDBName()->currentIndex(), 0);
}

// A form opened while another window is maximised opens maximised too, the
// whole area its own and no caption out of reach; restored, it has its own
// size inside the area.
TEST_F(FormTest, AFormOpenedBesideAMaximisedOneFillsTheArea)
{
    w->show();
    auto *first = new TestForm(w);
    first->ShowMDIChild();
    first->MDIFrame()->showMaximized();
    processEvents();
    const QRect area = w->MDIClient()->viewport()->rect();
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "a field has the focus" : "no field has the focus");
        auto *form = new TestForm(w);
        // Smaller than the area by 100 and 60 pixels, which leaves room for the frame's borders
        // and caption once it is restored.
        form->resize(area.width() - 100, area.height() - 60);
        // An editor focuses a field before it shows (a new object's name),
        // which need not be its first.
        auto *name = new QLineEdit(form);
        form->layout()->addWidget(name);
        if (focused)
            name->setFocus();
        form->ShowMDIChild();
        processEvents();
        QMdiSubWindow *frame = form->MDIFrame();
        EXPECT_TRUE(frame->isMaximized());
        EXPECT_EQ(frame->geometry(), area);
        // A focus set before showing is kept; without one the first field gets it.
        EXPECT_EQ(QApplication::focusWidget(), focused ? name : form->edit);
        frame->showNormal();
        processEvents();
        // Opening maximised must not overwrite the size given before: after the restore the form
        // is back at exactly that size.
        EXPECT_EQ(form->size(), QSize(area.width() - 100, area.height() - 60));
        EXPECT_TRUE(area.contains(frame->geometry())) << frame->x() << "," << frame->y();
        delete frame;
        // This form was restored and deleted, so the first one is maximised again to give the next
        // round the same start.
        first->MDIFrame()->showMaximized();
        processEvents();
    }
}
