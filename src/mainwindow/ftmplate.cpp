// The SQL reference window and the reading of its reference files.

#include "mainwindow/ftmplate.h"
#include "core/zkwaitcursor.h"

#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kCategoryMark = QStringLiteral("%%%");
// The blank belongs to the mark: a line that starts with "【" and no blank after it is a body line.
const QString kHeaderOpen = QStringLiteral("【 ");
const QString kHeaderClose = QStringLiteral(" 】");
const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\TEMPLATE");
const QString kExtension = QStringLiteral(".tpl");
// ShowNode tells a top-level category from a top-level entry by this image number, so it must
// differ from kEntryImage.
constexpr int kCategoryImage = 72;
constexpr int kEntryImage = 93;
constexpr int kChangeDelay = 50;

// Empty lines count as body. The first line that fails this test, or the end of the file, ends an
// entry.
bool isBodyLine(const QString &line)
{
    return !IsTplHeader(line) && !IsTplCategory(line);
}

} // namespace

// --- Reference files -------------------------------------------------------------------------

bool IsTplCategory(const QString &line)
{
    return line.startsWith(kCategoryMark);
}

bool IsTplHeader(const QString &line)
{
    return line.startsWith(kHeaderOpen);
}

QString TplCategoryName(const QString &line)
{
    return line.mid(kCategoryMark.size());
}

QString TplHeaderTitle(const QString &line)
{
    // In "【 SELECT 】 note" the closing mark is found at 8, so 8 - 2 = 6 characters from position 2
    // give "SELECT". The line must already have passed IsTplHeader, since its start is not checked
    // here.
    const int close = line.indexOf(kHeaderClose, kHeaderOpen.size());
    return close < 0 ? QString() : line.mid(kHeaderOpen.size(), close - kHeaderOpen.size());
}

void TTplIndex::Build(const QStringList &lines)
{
    // Cleared first, so the same index can be built again for another file.
    m_titles.clear();
    m_lines.clear();
    m_byTitle.clear();
    for (int i = 0; i < lines.size(); ++i) {
        if (!IsTplHeader(lines[i]))
            continue;
        const QString title = TplHeaderTitle(lines[i]);
        // The first header of a title wins.
        const QString key = title.toCaseFolded();
        // Only the lookup ignores repeats. With headers "Select" and "SELECT" as items 0 and 1,
        // Find gives 0 for both, yet both keep their own title and line.
        if (!m_byTitle.contains(key))
            m_byTitle.insert(key, int(m_titles.size()));
        // Each header gets an item, also a repeated or untitled one. BuildTplTree depends on that,
        // as it finds item numbers by counting headers.
        m_titles.append(title);
        m_lines.append(i);
    }
}

int TTplIndex::Find(const QString &title) const
{
    return m_byTitle.value(title.toCaseFolded(), -1);
}

void CollectTplEntries(const QStringList &lines, const TTplIndex &index, int first,
                       const std::function<bool(int item)> &visit)
{
    // An item out of range visits nothing, so a -1 from TTplIndex::Find can be passed straight in.
    // `lines` must be the list the index was built from, because the index holds line numbers into
    // it.
    if (first < 0 || first >= index.Count())
        return;
    // An explicit stack, so a long chain of references in a user's file
    // cannot exhaust the call stack. Each frame resumes inside its line: a
    // referenced entry is collected at once, then the rest of the line.
    struct Frame
    {
        int line;
        int pos;
    };
    // An item is marked before it is visited, so entries that refer to each other end the walk
    // instead of looping. It also limits the stack to one frame per item.
    std::vector<bool> taken(size_t(index.Count()), false);
    std::vector<Frame> stack;
    taken[size_t(first)] = true;
    if (!visit(first))
        return;
    // If A holds "<B> and <C>" and B holds "<C>", the visits are A, B, C: C is taken while B is
    // read, and the later mention in A is passed over.
    stack.push_back({index.Line(first) + 1, 0});
    while (!stack.empty()) {
        Frame &f = stack.back();
        // The entry's body is finished; dropping its frame goes on with the entry that mentioned
        // it, right behind that mention.
        if (f.line >= lines.size() || !isBodyLine(lines[f.line])) {
            stack.pop_back();
            continue;
        }
        const QString &line = lines[f.line];
        // Both brackets must stand on the same line. Without a further pair the frame moves to the
        // start of the next line.
        const int open = line.indexOf(QLatin1Char('<'), f.pos);
        const int close = open < 0 ? -1 : line.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0) {
            ++f.line;
            f.pos = 0;
            continue;
        }
        // Moved on before any push, so that the frame continues behind this reference when it is
        // on top again.
        f.pos = close + 1;
        const int item = index.Find(line.mid(open + 1, close - open - 1));
        // Text between brackets that is no title is ordinary SQL: "a < b and c > d" looks up " b
        // and c ", normally finds nothing and goes on behind the ">".
        if (item < 0 || taken[size_t(item)])
            continue;
        taken[size_t(item)] = true;
        // A false from the visitor ends the whole walk, not just this branch.
        if (!visit(item))
            return;
        stack.push_back({index.Line(item) + 1, 0}); // f is not used after this
    }
}

QVector<int> CollectTplEntries(const QStringList &lines, const TTplIndex &index, int first)
{
    QVector<int> items;
    CollectTplEntries(lines, index, first, [&items](int item) {
        items.append(item);
        return true;
    });
    return items;
}

namespace {

// Calls `line` for the header and body lines of index item `item`.
template<typename F>
bool forEntryLines(const QStringList &lines, const TTplIndex &index, int item, F &&line)
{
    // The item must be valid, as Line does not check it. The result is false as soon as the
    // callback asks to stop.
    int i = index.Line(item);
    if (!line(i, true))
        return false;
    for (++i; i < lines.size() && isBodyLine(lines[i]); ++i)
        if (!line(i, false))
            return false;
    return true;
}

} // namespace

TTplText AssembleTplText(const QStringList &lines, const TTplIndex &index, int item)
{
    // Lines and Objects grow together, one object for each line, so an index into one fits the
    // other. Item -1 gives both empty.
    TTplText text;
    CollectTplEntries(lines, index, item, [&](int entry) {
        forEntryLines(lines, index, entry, [&](int i, bool header) {
            text.Lines.append(lines[i]);
            text.Objects.append(header ? kTplHeaderObject : 0);
            return true;
        });
        return true;
    });
    return text;
}

bool TplEntryContains(const QStringList &lines, const TTplIndex &index, int item, const QString &search)
{
    // The search covers the referenced entries too, so an entry can match through text that stands
    // in another one. An empty search text matches at the first header.
    bool found = false;
    // Lines are compared one by one: the search text never holds a line break.
    CollectTplEntries(lines, index, item, [&](int entry) {
        forEntryLines(lines, index, entry, [&](int i, bool) {
            // Overwritten for each line, but both callbacks return !found and so stop both loops
            // at the first hit, which keeps the true value.
            found = lines[i].contains(search, Qt::CaseSensitive);
            return !found;
        });
        return !found;
    });
    return found;
}

QVector<TTplNode> BuildTplTree(const QStringList &lines, const TTplIndex &index, const QString &search)
{
    QVector<TTplNode> nodes;
    // Points into `nodes`, whose growth can move the elements. It stays valid because after the
    // first category the list grows only by another category, and that sets the pointer anew.
    TTplNode *category = nullptr;
    int item = 0;
    for (const QString &line : lines) {
        if (IsTplCategory(line)) {
            nodes.append({TplCategoryName(line), true, {}});
            category = &nodes.last();
        } else if (IsTplHeader(line)) {
            // Counted before the filter below can skip the entry, otherwise the following headers
            // would get the wrong item numbers.
            const int entry = item++;
            // The node's text names the entry; its first header gives the text.
            const QString title = index.Title(entry);
            // For a repeated title the text of its first header is tested, which is also the text
            // ShowNode displays for it.
            if (!search.isEmpty() && !TplEntryContains(lines, index, index.Find(title), search))
                continue;
            if (category)
                category->Entries.append(title);
            else
                nodes.append({title, false, {}});
        }
    }
    return nodes;
}

QStringList FindTplFiles(const QString &folder)
{
    QStringList names;
    // Symbolic links are left out. A file called just ".tpl" is dropped by the length test below,
    // since nothing would remain of its name as a version.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &file : files)
        if (file.isFile() && file.fileName().endsWith(kExtension, Qt::CaseInsensitive)
            && file.fileName().size() > kExtension.size())
            names.append(file.fileName());
    return names;
}

// --- The window ------------------------------------------------------------------------------

TfrmTemplate *TfrmTemplate::ShowWindow(const QString &SelectWord)
{
    QWidget *owner = zkMainForm ? zkMainForm->Window() : nullptr;
    auto *form = new TfrmTemplate(owner);
    try {
        // The order matters: LoadTemplate reads the file chosen in the version list and builds the
        // tree with the search text, so both must be filled before it.
        form->ListVersions();
        form->txtFind->setText(TrimBlanks(SelectWord).toUpper());
        form->LoadTemplate();
    } catch (...) {
        form->m_layoutSaved = true; // never shown: nothing to remember
        delete form;
        throw;
    }
    form->txtFind->setFocus();
    // Done before show, so the window first appears at its stored place. The returned pointer is
    // valid until the window is closed, which deletes it.
    form->RestoreLayout();
    form->show();
    return form;
}

QString TfrmTemplate::FocusedSelText()
{
    // Walks up from the focused widget, because the focus may lie on a child inside the editor.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto *editor = qobject_cast<TEditor *>(w))
            return editor->SelText();
    return QString();
}

TfrmTemplate::TfrmTemplate(QWidget *owner)
    : QWidget(owner, Qt::Window)
{
    // A window of its own above the main window (its owner), not above
    // every program.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmTemplate"));
    setProperty("HelpContext", 30400);
    setWindowTitle(QStringLiteral("SQLリファレンス"));
    if (zkMainForm && zkMainForm->imgMain())
        setWindowIcon(zkMainForm->imgMain()->Icon(kEntryImage));
    resize(720, 520);
    CreateControls();
}

TfrmTemplate::~TfrmTemplate()
{
    // Covers a window destroyed without being closed, for example together with its owner. After a
    // close the layout is already stored.
    if (!m_layoutSaved)
        SaveLayout();
}

void TfrmTemplate::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splMain = new QSplitter(Qt::Horizontal, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    layout->addWidget(splMain);

    pnlLeft = new QWidget(splMain);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft->setMinimumWidth(30);
    auto *left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);

    pnlTop = new QWidget(pnlLeft);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(54);
    lblVersion = new QLabel(QStringLiteral("Ver."), pnlTop);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->move(4, 6);
    cmbVersion = new QComboBox(pnlTop);
    cmbVersion->setObjectName(QStringLiteral("cmbVersion"));
    cmbVersion->move(40, 2);
    lblFind = new QLabel(QStringLiteral("検索"), pnlTop);
    lblFind->setObjectName(QStringLiteral("lblFind"));
    lblFind->move(4, 32);
    txtFind = new TzkStrEdit(pnlTop);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->SetCharCase(ecUpperCase);
    txtFind->SetAutoSave(true);
    txtFind->move(40, 28);
    txtFind->installEventFilter(this);
    // The panel's controls stand at fixed positions without a layout, so eventFilter fits their
    // widths whenever the panel is resized.
    pnlTop->installEventFilter(this);
    left->addWidget(pnlTop);

    lstTemplate = new TzkTreeView(pnlLeft);
    lstTemplate->setObjectName(QStringLiteral("lstTemplate"));
    if (zkMainForm)
        lstTemplate->SetImages(zkMainForm->imgMain());
    lstTemplate->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstTemplate->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstTemplate->ChangeDelay = kChangeDelay;
    // BuildTree takes this handler off and sets it again, so a change here must be made there as
    // well.
    lstTemplate->OnChange = [this](TzkTreeNode *node) { lstTemplateChange(node); };
    left->addWidget(lstTemplate);

    txtSQL = new TzkMemo(splMain);
    txtSQL->setObjectName(QStringLiteral("txtSQL"));
    TzkForm::ApplyControlSettings(txtSQL);
    if (TEditorBracketCollection *brackets = txtSQL->View()->Brackets(); brackets->Count() > 0) {
        brackets->GetBracketItem(0)->SetLeftBracket(QStringLiteral("［"));
        brackets->GetBracketItem(0)->SetRightBracket(QStringLiteral("］"));
    }
    txtSQL->SetReadOnly(true);

    splMain->addWidget(pnlLeft);
    splMain->addWidget(txtSQL);
    // Extra width goes to the text on the right; the tree keeps its width when the window grows.
    splMain->setStretchFactor(1, 1);
    splMain->setSizes({220, 500});

    // `activated` reports a choice by the user and not setCurrentIndex, so filling the list in
    // ListVersions does not load a file.
    connect(cmbVersion, &QComboBox::activated, this, [this] { cmbVersionChange(); });
}

bool TfrmTemplate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtFind && event->type() == QEvent::FocusOut)
        txtFindExit();
    else if (watched == pnlTop && event->type() == QEvent::Resize) {
        // 44 is the controls' left position of 40 plus 4 on the right: a panel of 220 gives 176.
        // At the minimum panel width of 30 the result would be negative, hence the lower limit of
        // 20.
        const int width = std::max(20, pnlTop->width() - 44);
        cmbVersion->resize(width, cmbVersion->sizeHint().height());
        txtFind->resize(width, txtFind->sizeHint().height());
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmTemplate::closeEvent(QCloseEvent *event)
{
    // Stored while the window still has its state and position; the flag keeps the destructor from
    // writing them a second time.
    SaveLayout();
    m_layoutSaved = true;
    QWidget::closeEvent(event);
}

void TfrmTemplate::ListVersions()
{
    QStringList files = FindTplFiles(ProgramPath);
    // Sorting without case makes the last item the highest name, and that one is preselected
    // below. Of "sql2005.tpl" and "SQL2008.tpl" it is SQL2008; with capitals sorted first it would
    // be sql2005.
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    cmbVersion->clear();
    for (const QString &file : files)
        cmbVersion->addItem(file.chopped(kExtension.size()).toUpper(), file);
    // With fewer than two files there is nothing to choose, so the version row goes and the search
    // row moves up into its place.
    if (files.size() < 2) {
        lblVersion->hide();
        cmbVersion->hide();
        txtFind->move(txtFind->x(), 2);
        lblFind->move(lblFind->x(), 6);
        pnlTop->setFixedHeight(28);
    }
    // An empty list gives -1, which means no selection.
    cmbVersion->setCurrentIndex(cmbVersion->count() - 1);
}

void TfrmTemplate::LoadTemplate()
{
    // The shown name is upper-cased; the file is loaded by its real name.
    const QString file = cmbVersion->currentData().toString();
    const QString path = ProgramPath + (file.isEmpty() ? cmbVersion->currentText() + kExtension : file);
    // If reading raises, FTplData, the index and the tree keep their former contents, since they
    // are replaced after this line.
    QString text = ReadTextFile(path, TEncoding::GetANSI());
    // CR LF has to go first; replacing single CRs before it would make two line breaks of each CR
    // LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FTplData = text.split(QLatin1Char('\n'));
    // A file ending in a line break has no further line.
    if (!FTplData.isEmpty() && FTplData.last().isEmpty())
        FTplData.removeLast();
    // The index holds line numbers into FTplData and must be rebuilt with it, before BuildTree
    // uses both.
    FIndex.Build(FTplData);
    BuildTree();
}

void TfrmTemplate::BuildTree()
{
    TSQLWaitCursor wait;
    // With the handler off, clearing the tree and selecting nodes below do not call
    // lstTemplateChange; for a match ShowNode is called directly.
    lstTemplate->OnChange = nullptr;
    lstTemplate->ChangeDelay = 0;
    lstTemplate->BeginUpdate();
    lstTemplate->Clear();
    const QString search = TrimBlanks(txtFind->text());
    const QVector<TTplNode> nodes = BuildTplTree(FTplData, FIndex, search);
    // Every category ends up expanded: each one when the next is reached, the last one after the
    // loop.
    TzkTreeNode *lastCategory = nullptr;
    for (const TTplNode &n : nodes) {
        TzkTreeNode *node = lstTemplate->AddChild(nullptr, n.Text, n.Category ? kCategoryImage : kEntryImage);
        // The same image for both states, so the icon does not change when the node is selected.
        node->SetSelectedIndex(node->ImageIndex());
        for (const QString &entry : n.Entries)
            lstTemplate->AddChild(node, entry, kEntryImage)->SetSelectedIndex(kEntryImage);
        if (n.Category) {
            if (lastCategory)
                lastCategory->Expand();
            lastCategory = node;
        }
    }
    if (lastCategory)
        lastCategory->Expand();
    lstTemplate->EndUpdate();

    // The old text goes in any case. It stays empty here unless a node's title holds the search
    // word.
    m_shown = {};
    txtSQL->Lines()->Clear();
    if (lstTemplate->TopCount() > 0) {
        TzkTreeNode *first = lstTemplate->TopItem(0);
        lstTemplate->scrollToTop();
        // The fallback selection, which a matching node replaces.
        lstTemplate->SetSelected(first);
        const QString word = txtFind->text();
        // Depth first: a category, then its entries.
        std::function<bool(TzkTreeNode *)> select = [&](TzkTreeNode *node) {
            // Titles alone are compared here, while the filter above searched whole texts. If the
            // word stands just in bodies, the filtered tree appears with its first node selected.
            if (!word.isEmpty() && node->Text().contains(word, Qt::CaseSensitive)) {
                lstTemplate->SetSelected(node);
                node->MakeVisible();
                ShowNode(node);
                return true;
            }
            for (int i = 0; i < node->Count(); ++i)
                if (select(node->Item(i)))
                    return true;
            return false;
        };
        for (int i = 0; i < lstTemplate->TopCount(); ++i)
            if (select(lstTemplate->TopItem(i)))
                break;
    }
    lstTemplate->ChangeDelay = kChangeDelay;
    lstTemplate->OnChange = [this](TzkTreeNode *node) { lstTemplateChange(node); };
}

void TfrmTemplate::ShowNode(TzkTreeNode *node)
{
    TSQLWaitCursor wait;
    // Stays empty for no node, for a category and for a title the index does not know.
    m_shown = {};
    // A category node has no text; an entry shows the first entry of its title.
    if (node && !(node->Level() == 0 && node->ImageIndex() == kCategoryImage))
        m_shown = AssembleTplText(FTplData, FIndex, FIndex.Find(node->Text()));
    txtSQL->Lines()->BeginUpdate();
    txtSQL->Lines()->Clear();
    for (const QString &line : m_shown.Lines)
        txtSQL->Lines()->Add(line);
    txtSQL->Lines()->EndUpdate();
    try {
        txtSQL->SetRowCol(0, 0);
    } catch (const std::exception &) {
        // The caret stays where the editor put it.
    }
}

void TfrmTemplate::txtFindExit()
{
    // Leaving the field unchanged must not rebuild the tree, as that would drop the selection and
    // the shown entry.
    if (txtFind->IsChanged()) {
        txtFind->Save();
        BuildTree();
    }
}

void TfrmTemplate::lstTemplateChange(TzkTreeNode *node)
{
    // Without a node the text shown last stays.
    if (node)
        ShowNode(node);
}

void TfrmTemplate::cmbVersionChange()
{
    // The search text is kept, so the new file's tree is filtered by it at once.
    LoadTemplate();
}

void TfrmTemplate::RestoreLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    // A stored minimised window opens normal.
    if (reg.GetInteger(QStringLiteral("WindowState"), 0) == 2) {
        // Returns before the size and position are read, so a maximised window does not take on
        // the stored normal ones.
        setWindowState(Qt::WindowMaximized);
        return;
    }
    setWindowState(Qt::WindowNoState);
    // Values not stored yet default to the current size.
    resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
    // A position counts only when both parts are stored; otherwise -1 is passed for each.
    const bool stored = reg.ValueExists(QStringLiteral("Left")) && reg.ValueExists(QStringLiteral("Top"));
    PlaceForm(this, stored ? reg.GetInteger(QStringLiteral("Top"), y()) : -1,
              stored ? reg.GetInteger(QStringLiteral("Left"), x()) : -1);
}

void TfrmTemplate::SaveLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    // Minimised is tested first, so a window that is both minimised and maximised is stored as 1
    // and opens normal next time.
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    reg.WriteInteger(QStringLiteral("WindowState"), state);
    // Position and size are written for a normal window alone. A maximised or minimised one thus
    // leaves the last normal values in place instead of overwriting them.
    if (state != 0)
        return;
    reg.WriteInteger(QStringLiteral("Left"), x());
    reg.WriteInteger(QStringLiteral("Top"), y());
    reg.WriteInteger(QStringLiteral("Width"), width());
    reg.WriteInteger(QStringLiteral("Height"), height());
}
