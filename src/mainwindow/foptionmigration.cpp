/*
 * Carries settings between the registry and an encoded text file, and runs the dialog for it.
 * Export copies one version's key into a RegKey tree, turns that into registry text, filters the
 * lines, encodes each one and writes the file. Import decodes and filters the lines and moves
 * their keys to the current version; the resulting text is then parsed and merged into the store
 * in one batch. Afterwards the dialog must reload the options and hand them to the open windows,
 * since the store functions change only the registry. A single action serves both tabs, and the
 * current tab decides what it does.
 */
#include "mainwindow/foptionmigration.h"
#include "mainwindow/foption.h"

#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "platform/encoding/textencoding.h"
#include "platform/registry/regstore.h"
#include "platform/registry/regtree.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

#include <pcre.h>

#include <memory>

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kFilter = QStringLiteral("ZK設定ファイル(*.zkdat)|*zkdat");
const QString kReadFailed = QStringLiteral("ファイルの読み取りに失敗しました。");

// A pattern compiled once for PCRE's 16-bit matcher, case-sensitive as the
// texts are written.
class TPattern
{
public:
    explicit TPattern(const char16_t *pattern)
    {
        const char *error = nullptr;
        int offset = 0;
        // A pattern that fails to compile leaves m_re null, and find then reports no match instead
        // of failing. PCRE_UTF16 also makes the matcher check its subject, so a text with a lone
        // surrogate counts as no match.
        m_re = pcre16_compile(reinterpret_cast<PCRE_SPTR16>(pattern), PCRE_UTF16, &error, &offset, nullptr);
    }
    ~TPattern() { pcre16_free(m_re); }
    TPattern(const TPattern &) = delete;
    TPattern &operator=(const TPattern &) = delete;

    // The first match at or after `from`: start and end; -1, -1 for none.
    std::pair<int, int> find(const QString &s, int from = 0) const
    {
        // PCRE wants a multiple of three here: two slots for the whole match and one as its
        // workspace. Groups could not be read back from this.
        int ovector[3];
        if (!m_re
            || pcre16_exec(m_re, nullptr, reinterpret_cast<PCRE_SPTR16>(s.utf16()), int(s.size()), from, 0, ovector, 3)
                   < 0)
            return {-1, -1};
        return {ovector[0], ovector[1]};
    }
    bool matches(const QString &s) const { return find(s).first >= 0; }
    QString replaceAll(const QString &s, const QString &with) const
    {
        QString out;
        int from = 0;
        for (;;) {
            const auto [start, end] = find(s, from);
            // An empty match ends the loop too, because `from` would not advance past it and the
            // loop would never finish. The text not yet copied is added by the return below.
            if (start < 0 || end == start)
                break;
            out += s.mid(from, start - from) + with;
            from = end;
        }
        return out + s.mid(from);
    }

private:
    pcre16 *m_re = nullptr;
};

// The quotes are part of the search, so a name does not match inside a longer one: "FontName" is
// not found in a line that holds "DataFontName". Case counts.
bool quotesAny(const QString &line, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (line.contains(QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"')))
            return true;
    return false;
}

bool isPathLine(const QString &line)
{
    return quotesAny(line, {"SaveBeforeSrcDir", "SaveAfterSrcDir", "FileDir", "ExcelDir", "ExcelForm",
                            "ExcelFormMatrix", "CSVDir", "MS_EXE", "DTS_EXE", "SPF_EXE", "TempDir", "ScrExecDir"});
}

bool isFontLine(const QString &line)
{
    return quotesAny(line, {"DataFontName", "DiagramFontName", "GridFontName", "FontName"});
}

QString currentRootName()
{
    return QStringLiteral("HKEY_CURRENT_USER\\") + VersionKey(kZkCurrentVersion);
}

// Text from UTF-16 LE bytes; an odd count is no such text.
std::optional<QString> fromUtf16Le(const QByteArray &bytes)
{
    if (bytes.size() % 2)
        return std::nullopt;
    QString s(bytes.size() / 2, Qt::Uninitialized);
    // The casts to uchar keep a byte of 0x80 or more from being sign-extended into the other half.
    // The low byte comes first: 0x42, 0x30 give U+3042.
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(ushort(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    return s;
}

QByteArray toUtf16Le(const QString &s)
{
    QByteArray bytes;
    bytes.reserve(s.size() * 2);
    for (QChar c : s) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// Copies the values and then recurses into the subkeys. A value that can't be read when its turn
// comes is skipped, so the copy goes on without it.
void copyKey(RegistryStore &store, const QString &path, RegKey &to)
{
    for (const QString &name : store.valueNames(path))
        if (const std::optional<RegValue> v = store.value(path, name))
            to.setValue(name, *v);
    for (const QString &child : store.subKeyNames(path))
        copyKey(store, path + QLatin1Char('\\') + child, *to.ensureChild(child));
}

// The mirror of copyKey. It creates and sets but removes nothing, so what the store holds beyond
// `from` stays. The key is created first, which lets a key without values arrive as well.
void applyKey(RegistryStore &store, const QString &path, const RegKey &from)
{
    store.createKey(path);
    for (const QString &name : from.valueNames())
        store.setValue(path, name, *from.value(name));
    for (const QString &child : from.childNames())
        applyKey(store, path + QLatin1Char('\\') + child, *from.child(child));
}

} // namespace

// The dialog's export reads the version back as the first run of digits in this title, so no digit
// may come before the number.
QString VersionTitle(int n)
{
    return QStringLiteral("Zekalon for SQL Server ") + (n < 18 ? QStringLiteral("ver.") : QString())
           + QString::number(n);
}

QString VersionKey(int n)
{
    return QStringLiteral("Software\\Quillmark\\ZKS") + (n == 1 ? QString() : QString::number(n)) + QLatin1Char('R');
}

QStringList ListInstalledVersions()
{
    RegistryStore &store = RegistryStore::hive(RegHive::CurrentUser);
    QStringList titles;
    // Counting down gives the order of the list without a sort, and versions whose key is absent
    // leave no gap in it.
    for (int n = kZkCurrentVersion; n >= 1; --n)
        if (store.keyExists(VersionKey(n)))
            titles << VersionTitle(n);
    return titles;
}

// For example "[" is the bytes 5B 00, in Base64 "WwA=", and these four ASCII bytes are then read
// as two UTF-16 units. An empty line encodes to an empty line.
QString EncodeSettingsLine(const QString &line)
{
    const QByteArray base64 = toUtf16Le(line).toBase64();
    QByteArray wrapped;
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        const QByteArray run = base64.mid(i, 76);
        wrapped += run;
        // A full last run gets its CR LF as well: 57 characters are 114 bytes and 152 Base64
        // characters, so two runs and two line ends. As a run has an even length, CR and LF always
        // fall into the same UTF-16 unit.
        if (run.size() == 76)
            wrapped += "\r\n";
    }
    return *fromUtf16Le(wrapped); // Base64 runs and CR LF pairs: always even
}

std::optional<QString> DecodeSettingsLine(const QString &line)
{
    QByteArray base64 = toUtf16Le(line);
    base64.replace("\r\n", "");
    // Qt's decoder accepts Base64 without its padding, so the length is checked here, after the
    // wrapping has been taken out. An empty line passes and decodes to an empty line.
    if (base64.size() % 4)
        return std::nullopt;
    // Without this option the decoder would skip characters outside the Base64 alphabet and return
    // bytes for text that was never encoded.
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    return fromUtf16Le(*bytes);
}

QStringList KeptExportLines(const QStringList &lines)
{
    // At most one character may follow the digits, so this takes "...\ZKS25R]" but no key below
    // it. The next three patterns take keys by the end of their path, and a key deeper than those
    // is dropped.
    static const TPattern root(u"^\\[.*Quillmark\\\\ZKS\\d*.?\\]$");
    static const TPattern editor(u"^.*EDITOR\\]$");
    static const TPattern reserve(u"^.*RESERVE\\]$");
    static const TPattern shortcut(u"^.*SHORTCUT\\]$");
    QStringList kept;
    // True at the start, so that the header lines before the first key are kept. After that each
    // line beginning with "[" decides for itself and for the lines up to the next such line.
    bool keep = true;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('[')))
            keep = root.matches(line) || editor.matches(line) || reserve.matches(line) || shortcut.matches(line);
        if (keep && !quotesAny(line, {"Version", "NewZkInfoTime"}))
            kept << line;
    }
    return kept;
}

QByteArray SettingsFileBytes(const QStringList &encodedLines)
{
    QByteArray bytes("\xFF\xFE", 2);
    // This line end is two UTF-16 units, unlike the CR LF within a wrapped line, which is packed
    // into one. The reader can tell them apart by that.
    for (const QString &line : encodedLines)
        bytes += toUtf16Le(line + kCRLF);
    return bytes;
}

// Works on the whole file before it returns anything: a single line that can't be decoded, or a
// single key outside the settings, refuses all of it. Nothing is written to the registry here.
std::optional<QString> RewriteSettingsFile(const QByteArray &file, bool withPaths, bool withFonts)
{
    QByteArray body = file;
    if (body.startsWith("\xFF\xFE"))
        body.remove(0, 2);
    std::optional<QString> text = fromUtf16Le(body);
    if (!text || text->isEmpty())
        return std::nullopt;
    // Splits only at the unit 0x000A. The CR LF inside a wrapped line reads as the one unit
    // 0x0A0D, so a long encoded line stays in one piece for DecodeSettingsLine to unwrap.
    QStringList lines = text->split(QLatin1Char('\n'));
    if (lines.constLast().isEmpty())
        lines.removeLast(); // the CR LF after the last line
    QStringList decoded;
    for (QString line : std::as_const(lines)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const std::optional<QString> d = DecodeSettingsLine(line);
        if (!d)
            return std::nullopt;
        decoded << *d;
    }
    if (decoded.isEmpty() || !decoded.constFirst().contains(QLatin1String("Windows Registry Editor")))
        return std::nullopt;

    // Wider than the root pattern of the export, since it also has to take the keys below the
    // root.
    static const TPattern settingsKey(u"^\\[.*Quillmark\\\\ZKS\\d*.*\\]$");
    static const TPattern versionKey(u"Quillmark\\\\ZKS\\d*R");
    const QString root = currentRootName();
    QStringList out;
    bool dropping = false; // the continuation lines of a left-out value
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        QString line = decoded[i];
        if (dropping) {
            // Long values run over several lines, each but the last ending in a backslash. If
            // "ExcelDir" is left out and its line ends so, the following lines go too, up to and
            // including the first without a backslash. Otherwise their bytes would be left behind
            // without a name.
            dropping = line.endsWith(QLatin1Char('\\'));
            continue;
        }
        if ((!withPaths && isPathLine(line)) || (!withFonts && isFontLine(line))) {
            dropping = line.endsWith(QLatin1Char('\\'));
            continue;
        }
        if (i > 0 && line.startsWith(QLatin1Char('['))) {
            // A key of another version is moved to the current one: "...\ZKS18R\EDITOR]" becomes
            // "...\ZKS25R\EDITOR]". The digits are optional in the pattern, so version 1's "ZKSR"
            // is moved as well.
            if (settingsKey.matches(line))
                line = versionKey.replaceAll(line, QStringLiteral("Quillmark\\ZKS%1R").arg(kZkCurrentVersion));
            // Only the program's own settings may be written: no other key,
            // no deletion of a key.
            const QString path = line.endsWith(QLatin1Char(']')) ? line.mid(1, line.size() - 2) : QString();
            // The backslash after the root keeps out a neighbour such as "ZKS25RX", which merely
            // begins like it. A deletion "[-HKEY..." fails because its path starts with a minus,
            // and a line without the closing bracket fails because its path is empty.
            if (path.compare(root, Qt::CaseInsensitive) != 0
                && !path.startsWith(root + QLatin1Char('\\'), Qt::CaseInsensitive))
                return std::nullopt;
        }
        out << line;
    }
    return out.join(kCRLF) + kCRLF;
}

QString SettingsExportFileName(const QString &fileName)
{
    // Only the part after the last dot is compared, so "my.v2" becomes "my.v2.zkdat". A name that
    // already has the ending comes back unchanged, which makes it harmless to apply this twice.
    return QFileInfo(fileName).suffix() == QLatin1String("zkdat") ? fileName : fileName + QStringLiteral(".zkdat");
}

QString ExportSettings(int n, const QString &fileName)
{
    RegistryStore &store = RegistryStore::hive(RegHive::CurrentUser);
    RegKey root;
    copyKey(store, VersionKey(n), root);
    QStringList lines = RegFile::write(root, QStringLiteral("HKEY_CURRENT_USER\\") + VersionKey(n)).split(kCRLF);
    // Text that ends in CR LF leaves an empty last element after the split, which would otherwise
    // be encoded as one more line.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    QStringList encoded;
    for (const QString &line : KeptExportLines(lines))
        encoded << EncodeSettingsLine(line);

    const QString name = SettingsExportFileName(fileName);
    try {
        WriteFileChecked(name, SettingsFileBytes(encoded));
    } catch (const EFileWriteError &e) {
        // Thrown anew so that the message names the file along with the reason. Exceptions of
        // other types pass through as they are.
        throw Exception(QStringLiteral("ファイル %1 に書き込めませんでした。%2").arg(name, e.reason()));
    }
    return name;
}

bool ImportSettingsText(const QString &text, QString *error)
{
    // Keys in `root` and `deletions` are relative to the current version's key, and an empty key
    // in a deletion means that key itself. A text that fails to parse returns before the store is
    // touched.
    RegKey root;
    std::vector<std::pair<QString, QString>> deletions;
    if (!RegFile::parse(text, currentRootName(), root, error, &deletions))
        return false;
    // The marks by which the reload after the import tells this version's
    // keys from an older one's never come from a file. An EDITOR key without
    // "CodeAssistCallOfDot" is an older version's and is left out, as a
    // start drops such a key; the editor settings, rules and search history
    // in use stay. "Version", which an export never carries, stays as this
    // version wrote it: a lower one would drop every window layout.
    const QString editor = RegKey::fold(QStringLiteral("EDITOR"));
    const QString mark = RegKey::fold(QStringLiteral("CodeAssistCallOfDot"));
    const QString version = RegKey::fold(QStringLiteral("Version"));
    const RegKey *editorKey = root.child(editor);
    // Worked out before the removal below, because editorKey points into `root` and must not be
    // used once the child is gone.
    const bool oldEditor = editorKey && !editorKey->value(mark);
    if (oldEditor)
        root.removeChild(editor);
    root.removeValue(version);
    // Deletions get the same treatment as the values; true drops the entry. With an old EDITOR
    // key, deletions in EDITOR and below it are all dropped. With a current one only that of the
    // mark is, so a file can't make the key in use look old.
    std::erase_if(deletions, [&](const std::pair<QString, QString> &d) {
        const QString key = RegKey::fold(d.first);
        const QString name = RegKey::fold(d.second);
        if (key.isEmpty())
            return name == version;
        if (key == editor)
            return oldEditor || name == mark;
        return oldEditor && key.startsWith(editor + QLatin1Char('\\'));
    });
    RegistryStore &store = RegistryStore::hive(RegHive::CurrentUser);
    const QString path = VersionKey(kZkCurrentVersion);
    // Merged into the store, as the registry tool would: every other value,
    // saved connections and layouts included, stays.
    store.beginBatch();
    // Values are set first and deletions follow, so a value named in both ends up deleted. Both
    // belong to the batch, and its end decides the result and fills `error`.
    applyKey(store, path, root);
    for (const auto &[key, name] : deletions)
        store.deleteValue(key.isEmpty() ? path : path + QLatin1Char('\\') + key, name);
    return store.endBatch(true, error);
}

// --- The dialog --------------------------------------------------------------

TfrmOptionMigration::TfrmOptionMigration(QObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmOptionMigration"));
    // The help button passes the same number to HelpHook, so the two have to change together.
    setProperty("HelpContext", 51800);
    setWindowTitle(QStringLiteral("設定移行"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    CreateControls();
    InitForm();
    resize(460, 340);
}

void TfrmOptionMigration::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    pagMain = new QTabWidget(this);
    pagMain->setObjectName(QStringLiteral("pagMain"));
    layout->addWidget(pagMain, 1);

    tabOutput = new QWidget;
    tabOutput->setObjectName(QStringLiteral("tabOutput"));
    auto *output = new QVBoxLayout(tabOutput);
    output->addWidget(new QLabel(QStringLiteral("設定値情報を出力します。"), tabOutput));
    auto *versions = new QGroupBox(QStringLiteral("対象バージョン一覧"), tabOutput);
    auto *versionsLayout = new QVBoxLayout(versions);
    lstInstalledZk = new QListWidget(versions);
    lstInstalledZk->setObjectName(QStringLiteral("lstInstalledZk"));
    versionsLayout->addWidget(lstInstalledZk);
    output->addWidget(versions, 1);
    pagMain->addTab(tabOutput, QStringLiteral("設定出力"));

    tabInput = new QWidget;
    tabInput->setObjectName(QStringLiteral("tabInput"));
    auto *input = new QVBoxLayout(tabInput);
    input->addWidget(new QLabel(QStringLiteral("設定値ファイルを取り込みます。"), tabInput));
    chkContainsPath = new QCheckBox(QStringLiteral("パス・フォルダの情報を含める"), tabInput);
    chkContainsPath->setObjectName(QStringLiteral("chkContainsPath"));
    chkContainsFont = new QCheckBox(QStringLiteral("フォント情報を含める"), tabInput);
    chkContainsFont->setObjectName(QStringLiteral("chkContainsFont"));
    chkContainsFont->setToolTip(
        QStringLiteral("フォント情報を含めて取込を行います。取込先の環境にフォントファイルがない場"
                       "合にエラーとなる可能性がございます。"));
    input->addWidget(chkContainsPath);
    input->addWidget(chkContainsFont);
    auto *file = new QGroupBox(QStringLiteral("取込設定ファイルを選択"), tabInput);
    auto *fileLayout = new QHBoxLayout(file);
    txtInputFile = new QLineEdit(file);
    txtInputFile->setObjectName(QStringLiteral("txtInputFile"));
    btnOpenFolder = new QPushButton(QStringLiteral("..."), file);
    btnOpenFolder->setObjectName(QStringLiteral("btnOpenFolder"));
    btnOpenFolder->setFixedWidth(32);
    fileLayout->addWidget(txtInputFile, 1);
    fileLayout->addWidget(btnOpenFolder);
    input->addWidget(file);
    input->addStretch(1);
    pagMain->addTab(tabInput, QStringLiteral("設定取込"));

    auto *footer = new QHBoxLayout;
    btnHelp = new QPushButton(QStringLiteral("ヘルプ"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnExecute = new QPushButton(this);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExit = new QPushButton(QStringLiteral("終了"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    footer->addWidget(btnHelp);
    footer->addStretch(1);
    footer->addWidget(btnExecute);
    footer->addWidget(btnExit);
    layout->addLayout(footer);

    actExec = new QAction(QStringLiteral("実行"), this);
    actExec->setObjectName(QStringLiteral("actExec"));
    // The tab is looked up when the action runs, not when it is connected, so the one button
    // follows the user from tab to tab.
    connect(actExec, &QAction::triggered, this, [this] {
        if (pagMain->currentWidget() == tabOutput)
            ExportSettings();
        else
            ImportSettings();
    });
    // The button copies its enabled state from the action. The code therefore enables and disables
    // only actExec, never the button directly.
    connect(actExec, &QAction::changed, this, [this] { btnExecute->setEnabled(actExec->isEnabled()); });
    connect(btnExecute, &QPushButton::clicked, actExec, &QAction::trigger);
    connect(btnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        if (HelpHook)
            HelpHook(this, 51800);
    });
    connect(btnOpenFolder, &QPushButton::clicked, this, &TfrmOptionMigration::btnOpenFolderClick);
    // Holds nothing but `this` and is copied into each connection, so it stays valid after this
    // method returns.
    auto update = [this] { actExec->setEnabled(ExecEnabled()); };
    connect(pagMain, &QTabWidget::currentChanged, this, [this, update] {
        SetExecCaption();
        update();
    });
    connect(lstInstalledZk, &QListWidget::currentRowChanged, this, update);
    connect(txtInputFile, &QLineEdit::textChanged, this, update);
    // Until the help binding sets the hook there is no page to open.
    btnHelp->setVisible(bool(HelpHook));
    // The first addTab made the output tab current before currentChanged was connected, so the
    // caption and the enabled state have to be set once by hand.
    SetExecCaption();
    update();
}

void TfrmOptionMigration::ShowWindow()
{
    // Without a main form the dialog opens with no owner. It lives on the stack, so a chosen file
    // or tick does not last beyond one showing.
    QObject *owner = zkMainForm ? static_cast<QObject *>(zkMainForm->Window()) : nullptr;
    TfrmOptionMigration form(owner);
    form.pagMain->setCurrentWidget(form.tabOutput);
    form.SetExecCaption();
    form.ListInstalledVersions();
    PlaceForm(&form, -1, -1);
    form.ShowModal();
}

void TfrmOptionMigration::ListInstalledVersions()
{
    lstInstalledZk->setUpdatesEnabled(false);
    lstInstalledZk->clear();
    // The leading colons reach the free function; inside the class the plain name means this
    // method.
    lstInstalledZk->addItems(::ListInstalledVersions());
    lstInstalledZk->setUpdatesEnabled(true);
    // Asked for again here rather than left to the list's row signal, since clearing and refilling
    // may leave no current row.
    actExec->setEnabled(ExecEnabled());
}

void TfrmOptionMigration::SetExecCaption()
{
    btnExecute->setText(pagMain->currentWidget() == tabOutput ? QStringLiteral("出力") : QStringLiteral("取込"));
}

bool TfrmOptionMigration::ExecEnabled() const
{
    if (pagMain->currentWidget() == tabOutput)
        return lstInstalledZk->currentItem() != nullptr;
    // Only an empty name is ruled out here. Whether the file exists and can be read shows when the
    // import opens it.
    return !txtInputFile->text().isEmpty();
}

void TfrmOptionMigration::btnOpenFolderClick()
{
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("ファイル選択"), QString(),
                                                      FileDialogFilters(kFilter).join(QStringLiteral(";;")), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // A cancelled dialog returns an empty name, and the name already entered then stays.
    if (!name.isEmpty())
        txtInputFile->setText(name);
}

void TfrmOptionMigration::ExportSettings()
{
    const QListWidgetItem *item = lstInstalledZk->currentItem();
    if (!item)
        return;
    const QString title = item->text();
    // Takes the version number out of the title, for example 17 from "Zekalon for SQL Server
    // ver.17".
    const QRegularExpressionMatch digits = QRegularExpression(QStringLiteral("\\d+")).match(title);
    const int n = digits.captured(0).toInt();
    QFileDialog dialog(this, QStringLiteral("名前を付けて保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(FileDialogFilters(kFilter));
    dialog.selectFile(title + QStringLiteral(".zkdat"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().constFirst();
    // The file written may not be the one picked: "a" is saved as "a.zkdat". Both names are passed
    // on for that reason, and an empty result ends the export.
    const QString name = ConfirmSaveFileName(chosen, SettingsExportFileName(chosen));
    if (name.isEmpty())
        return;
    ::ExportSettings(n, name);
    // Reached only after a successful write, because a failed one leaves this method as an
    // exception.
    ShowAppMessage(QStringLiteral("出力が完了しました。"), MB_ICONINFORMATION);
}

void TfrmOptionMigration::ImportSettings()
{
    QFile file(txtInputFile->text());
    std::optional<QString> text;
    if (file.open(QIODevice::ReadOnly))
        text = RewriteSettingsFile(file.readAll(), chkContainsPath->isChecked(), chkContainsFont->isChecked());
    // A file that can't be opened and one that RewriteSettingsFile refuses both leave `text` empty
    // and get the same message.
    if (!text) {
        ShowAppMessage(kReadFailed, MB_ICONERROR);
        return;
    }
    const bool risky = chkContainsPath->isChecked() || chkContainsFont->isChecked();
    const int answer = risky ? ShowAppMessage(
                           QStringLiteral("現行の端末に存在しないフォルダやフォントの情報が含まれている場合、") + kCRLF
                               + QStringLiteral("エラーや意図しないフォルダにファイルが出力されることがあります。")
                               + kCRLF + QStringLiteral("取込を行いますか?"),
                           MB_YESNO | MB_ICONWARNING)
                             : ShowAppMessage(QStringLiteral("設定を取り込みますか?"), MB_YESNO | MB_ICONQUESTION);
    // Up to this point nothing has been stored, so any answer but yes leaves the settings as they
    // were.
    if (answer != IDYES)
        return;
    QString error;
    if (!ImportSettingsText(*text, &error)) {
        ShowAppMessage(error, MB_ICONERROR);
        return;
    }
    // Copied before LoadSettings, as the steps below compare the new options with those in force
    // until now.
    const TzkOption before = zkOption;
    LoadSettings();
    // The open windows and sessions take what came in, as after the options'
    // OK; the sessions' open transactions are committed only when AutoTran
    // changed, so that an import of keys alone keeps the user's work open.
    ApplyChangedSettings(zkOption.AutoTran != before.AutoTran ? OwnerForm() : nullptr, before, true);
    // Told once it is so: the sessions are in the imported mode by now.
    ShowAppMessage(QStringLiteral("設定を取り込みました。"), MB_ICONINFORMATION);
}
