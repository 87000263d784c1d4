/*
 * Drives THTMLHelp through help commands and through real F1 key presses, and checks the page
 * shown, the pop-up text and the errors reported. The fixture fills a temporary folder, points the
 * static ApplicationHelp at it and then creates the component, whose OnError collects messages in
 * a list. Most checks call the component's handler directly, while the F1 test goes through the
 * handler set in ApplicationHelp. The last test works without the fixture, on the pages built into
 * the program.
 */
#include "platform/help/zkhhelp.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <gtest/gtest.h>

namespace {

// A help folder of three pages and one pop-up text, as the application's.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        write("index.html", "<html><head><title>目次</title></head><body>目次</body></html>");
        write("50100.html", "<html><head><title>オプション</title></head><body>オプション</body></html>");
        write("700.html", "<html><head><title>その他</title></head><body>その他</body></html>");
        // Three cases for pop-ups: 900 has text, 901 is listed with a blank one, and 902, asked
        // for below, is not listed.
        write("cshelp.txt", "; texts\n.topic 900\n接続先を選びます。\n.topic 901\n\n");
        ApplicationHelp::SetHelpFile(m_dir.path());
        help = std::make_unique<THTMLHelp>();
        help->OnError = [this](const QString &text) { errors << text; };
    }
    void TearDown() override
    {
        // Destroyed here because errors is declared after help and would otherwise die first,
        // while OnError still writes to it. The help file is static, so it is cleared for the next
        // test.
        help.reset();
        ApplicationHelp::SetHelpFile(QString());
        QWhatsThis::hideText();
    }
    void write(const char *name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(QLatin1String(name)));
        // A failure here leaves only this function; SetUp runs on, and googletest then skips the
        // test body.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QList<QWidget *> windows(const char *name)
    {
        QList<QWidget *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) || w->inherits(name))
                if (w->isVisible())
                    out << w;
        return out;
    }
    bool request(quint16 command, qintptr data)
    {
        // Starts true so that the check below proves the handler cleared it.
        bool callHelp = true;
        const bool result = help->OnApplicationHelp(command, data, callHelp);
        EXPECT_FALSE(callHelp);
        return result;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<THTMLHelp> help;
    QStringList errors;
};

TEST_F(HelpTest, ContextsOpenTheirPagesInOneWindowAndAMissingPageIsAnError)
{
    EXPECT_EQ(help->Window(), nullptr);
    EXPECT_FALSE(request(HELP_CONTEXT, 50100));
    ASSERT_TRUE(help->Window());
    EXPECT_TRUE(help->Window()->isVisible());
    EXPECT_EQ(help->CurrentPage(), QStringLiteral("50100.html"));
    EXPECT_TRUE(help->Window()->windowTitle().endsWith(QStringLiteral("オプション")));

    QWidget *first = help->Window();
    EXPECT_FALSE(request(HELP_CONTEXT, 700));
    EXPECT_EQ(help->Window(), first);
    EXPECT_EQ(windows("frmHelp").size(), 1);
    EXPECT_EQ(help->CurrentPage(), QStringLiteral("700.html"));

    // No page has this number: one error is reported and the page shown before stays.
    EXPECT_FALSE(request(HELP_CONTEXT, 12345));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QLatin1String("12345")));
    EXPECT_EQ(help->CurrentPage(), QStringLiteral("700.html"));

    for (quint16 command : {HELP_CONTENTS, HELP_FINDER}) {
        // Leaves the contents page first, so that index.html in the second round comes from the
        // command and not from the first round.
        request(HELP_CONTEXT, 50100);
        request(command, 0);
        EXPECT_EQ(help->CurrentPage(), QStringLiteral("index.html"));
    }
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(HelpTest, APopUpOpensAPageOrShowsItsTextAtTheLastPosition)
{
    const QPoint at(300, 200);
    // The position travels in one number, y above the low 16 bits and x in them: 200 * 65536 + 300
    // = 13107500.
    request(HELP_SETPOPUP_POS, (qintptr(at.y()) << 16) | at.x());
    EXPECT_EQ(help->PopupPos(), at);
    EXPECT_EQ(help->Window(), nullptr);

    // A context with a page opens it, without a pop-up.
    request(HELP_CONTEXTPOPUP, 700);
    EXPECT_EQ(help->CurrentPage(), QStringLiteral("700.html"));
    EXPECT_TRUE(windows("QWhatsThat").isEmpty());

    // One without shows its text there; no page changes, no error.
    request(HELP_CONTEXTPOPUP, 900);
    const QList<QWidget *> popups = windows("QWhatsThat");
    ASSERT_EQ(popups.size(), 1);
    // The pop-up need not start exactly at the point, so 40 pixels on each side are allowed.
    EXPECT_TRUE(popups.first()->geometry().adjusted(-40, -40, 40, 40).contains(at));
    EXPECT_EQ(help->CurrentPage(), QStringLiteral("700.html"));
    QWhatsThis::hideText();
    // The loop below expects no pop-up at all, so this one must be gone first.
    ASSERT_TRUE(QTest::qWaitFor([] { return windows("QWhatsThat").isEmpty(); }, 30000)) << "the pop-up stayed";

    // An empty or missing text shows nothing.
    for (int id : {901, 902}) {
        request(HELP_CONTEXTPOPUP, id);
        EXPECT_TRUE(windows("QWhatsThat").isEmpty()) << id;
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HelpTest, F1AsksForTheNearestContextUnlessTheHandlerIsDetached)
{
    QDialog form;
    // The plain field has no context of its own, so F1 there must climb to the form's 50100; the
    // other field's 700 wins over it.
    form.setProperty("HelpContext", 50100);
    auto *layout = new QVBoxLayout(&form);
    auto *plain = new QLineEdit(&form);
    auto *own = new QLineEdit(&form);
    own->setProperty("HelpContext", 700);
    layout->addWidget(plain);
    layout->addWidget(own);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();

    QList<std::pair<quint16, qintptr>> asked;
    // Takes the component's place and only records, so no page opens. It holds the local list by
    // reference and is detached before the list goes away.
    ApplicationHelp::SetOnHelp([&asked](quint16 command, qintptr data, bool &) {
        asked.append({command, data});
        return false;
    });
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_F1);
    own->setFocus();
    QTest::keyClick(own, Qt::Key_F1);
    EXPECT_EQ(asked, (QList<std::pair<quint16, qintptr>>{{HELP_CONTEXT, 50100}, {HELP_CONTEXT, 700}}));

    // Detached, F1 is an ordinary key of the control.
    ApplicationHelp::SetOnHelp(nullptr);
    QTest::keyClick(own, Qt::Key_F1);
    // Still the two earlier requests: the third key press reached no handler.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(ApplicationHelp::HelpContext(700));

    // The component's own handler again: the page opens.
    help->Attach();
    QTest::keyClick(own, Qt::Key_F1);
    EXPECT_EQ(help->CurrentPage(), QStringLiteral("700.html"));
}

// The pages built into the program: the contents, the new features, and
// every page the contents name.
TEST(HelpPages, TheBuiltInContentsLeadToPagesThatExist)
{
    ApplicationHelp::SetHelpFile(QString());
    THTMLHelp help;
    QStringList errors;
    help.OnError = [&errors](const QString &text) { errors << text; };
    bool callHelp = true;
    help.OnApplicationHelp(HELP_CONTENTS, 0, callHelp);
    ASSERT_EQ(help.CurrentPage(), QStringLiteral("index.html"));
    QFile contents(QStringLiteral(":/help/index.html"));
    ASSERT_TRUE(contents.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(contents.readAll());
    // Takes only links to numbered pages, so href="50100.html" gives 50100 and a link to
    // index.html is passed over.
    static const QRegularExpression link(QStringLiteral("href=\"(\\d+)\\.html\""));
    QList<int> contexts;
    for (const QRegularExpressionMatch &m : link.globalMatch(text))
        contexts << m.captured(1).toInt();
    // Without a lower bound, a pattern that matched nothing would leave the loop over the pages
    // empty and unnoticed.
    EXPECT_GE(contexts.size(), 50);
    for (int context : {50, 100, 200, 50100, 50200, 20300, 20400, 20500, 51100, 51800})
        EXPECT_TRUE(contexts.contains(context)) << context;
    for (int context : std::as_const(contexts)) {
        help.OnApplicationHelp(HELP_CONTEXT, context, callHelp);
        // A missing page leaves the former one in place, so the comparison fails at the very
        // context that lacks its page.
        EXPECT_EQ(help.CurrentPage(), QString::number(context) + QStringLiteral(".html"));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
