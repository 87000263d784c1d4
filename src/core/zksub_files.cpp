/*
 * Gathers shared helpers for file names, text encodings, the ESC key and a few widgets, mostly
 * thin layers over Qt and the platform modules. File names are taken apart as plain strings with
 * "/" as separator, and the disk is asked only where existence matters. The ESC functions share
 * state between calls: a long loop calls ResetEscapeLatch first, then asks IsEscapePressed or a
 * TEscapePoll as it runs, while SetEscapeLatch records a press noticed elsewhere. Asking may
 * deliver waiting events, so other code can run inside such a call. Settings come from the globals
 * zkOption and zkReg.
 */
#include "core/zksub_files.h"

#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "platform/encoding/textencoding.h"
#include "platform/inet/inet.h"
#include "platform/input/inputgate.h"
#include "platform/nls/widthconv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <utility>

namespace {

// The file-name part: everything after the last "/".
qsizetype fileNameStart(const QString &fileName)
{
    // Without a "/" lastIndexOf gives -1, so the start is 0 and the whole string is the name.
    return fileName.lastIndexOf(QLatin1Char('/')) + 1;
}

bool nameTaken(const QString &fileName)
{
    // A folder of that name counts as taken too.
    return QFileInfo::exists(fileName);
}

QString colorLetter(int i)
{
    return QString(QChar(char16_t(u'A' + i)));
}

// A custom colour as the settings keep it: "ColorA=BBGGRR" in hexadecimal,
// blue in the high byte.
QColor parseCustomColor(const QString &text)
{
    bool ok = false;
    // Without a "=" indexOf gives -1, so the whole text is read as the number. "ColorA=FF8000"
    // gives red 00, green 80, blue FF.
    const uint value = text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed().toUInt(&ok, 16);
    if (!ok)
        return QColor(Qt::black);
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QString customColorText(int i, const QColor &color)
{
    // The inverse of parseCustomColor, so both must keep the same byte order. Red 255, green 128,
    // blue 0 becomes 0080FF; the padding to six digits keeps the leading zeros.
    const uint value = uint(color.red()) | (uint(color.green()) << 8) | (uint(color.blue()) << 16);
    return QStringLiteral("Color%1=%2")
        .arg(colorLetter(i), QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper());
}

const QString kColorsKey = QStringLiteral("\\COLORS");
constexpr int kCustomColors = 16;

} // namespace

// --- Files and folders -------------------------------------------------------

bool DirExists(const QString &dir)
{
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

bool ForceDir(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    // mkpath also succeeds when the folder is already there, so calling this again does no harm.
    return QDir().mkpath(dir) && DirExists(dir);
}

QString RemoveInvalidFileChars(const QString &name)
{
    QString out = name;
    for (const QChar c : QStringLiteral("/*?\\:<>\"|"))
        out.remove(c);
    // Tested after the removal, because removing characters can produce these names: "/.." becomes
    // "..". The message quotes the name as it was given. A name made only of forbidden characters
    // comes back empty, without an exception.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        throw Exception(QStringLiteral("\"%1\" はファイル名に使用できません。").arg(name));
    return out;
}

QStringList DataFileNames(const QString &Folder, const QString &Extension)
{
    QStringList names;
    const QDir dir(Folder);
    if (!dir.exists())
        return names;
    // Hidden files are left out, as dot files are on this system.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        // The extension is compared as a plain suffix, so it has to be passed with its dot. With
        // ".sql", "Report.SQL" is listed as "Report"; a file called just ".sql" would leave an
        // empty name and is skipped.
        if (name.startsWith(QLatin1Char('.')) || !file.isFile() || !name.endsWith(Extension, Qt::CaseInsensitive)
            || name.size() == Extension.size())
            continue;
        names << name.chopped(Extension.size());
    }
    return names;
}

QString ExtractFileExt(const QString &fileName)
{
    const qsizetype start = fileNameStart(fileName);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The extension includes its dot. A dot in a folder name doesn't count: in "/a.b/c" the dot is
    // at 2 and the name starts at 5, so the result is empty. "x.tar.gz" gives ".gz".
    return dot >= start ? fileName.mid(dot) : QString();
}

QString MakeUniqueFileName(const QString &fileName)
{
    if (!nameTaken(fileName))
        return fileName;
    const QString ext = ExtractFileExt(fileName);
    const QString stem = fileName.left(fileName.size() - ext.size());
    for (qint64 i = 1;; ++i) {
        // The number goes between stem and extension: when "/t/a.txt" is taken, "/t/a01.txt" is
        // tried, then "/t/a02.txt". Two digits are only the minimum, so 99 is followed by 100.
        const QString candidate = stem + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) + ext;
        if (!nameTaken(candidate))
            return candidate;
    }
}

bool HasKnownFileExt(const QString &fileName)
{
    // Entries must be lower case with their dot, since the extension is lowered before the lookup.
    // The set is built once, on the first call.
    static const QSet<QString> known = {
        QStringLiteral(".doc"),   QStringLiteral(".docx"), QStringLiteral(".docm"),  QStringLiteral(".xls"),
        QStringLiteral(".xlsx"),  QStringLiteral(".xlsm"), QStringLiteral(".ppt"),   QStringLiteral(".pptx"),
        QStringLiteral(".pptm"),  QStringLiteral(".mdb"),  QStringLiteral(".accdb"), QStringLiteral(".txt"),
        QStringLiteral(".pdf"),   QStringLiteral(".csv"),  QStringLiteral(".html"),  QStringLiteral(".htm"),
        QStringLiteral(".asp"),   QStringLiteral(".xml"),  QStringLiteral(".css"),   QStringLiteral(".wav"),
        QStringLiteral(".wma"),   QStringLiteral(".mp3"),  QStringLiteral(".ogg"),   QStringLiteral(".m4a"),
        QStringLiteral(".cda"),   QStringLiteral(".bmp"),  QStringLiteral(".gif"),   QStringLiteral(".jpeg"),
        QStringLiteral(".jpg"),   QStringLiteral(".tiff"), QStringLiteral(".tif"),   QStringLiteral(".png"),
        QStringLiteral(".wmv"),   QStringLiteral(".avi"),  QStringLiteral(".mpeg"),  QStringLiteral(".mpg"),
        QStringLiteral(".vob"),   QStringLiteral(".ogm"),  QStringLiteral(".mov"),   QStringLiteral(".rm"),
        QStringLiteral(".divx"),  QStringLiteral(".lzh"),  QStringLiteral(".zip"),   QStringLiteral(".exe"),
        QStringLiteral(".com"),   QStringLiteral(".bat"),  QStringLiteral(".dll"),   QStringLiteral(".ini"),
        QStringLiteral(".sql"),   QStringLiteral(".dmp"),  QStringLiteral(".log"),   QStringLiteral(".lst"),
        QStringLiteral(".zkmcr"), QStringLiteral(".bak"),
    };
    return known.contains(ExtractFileExt(fileName).toLower());
}

// --- Encodings -----------------------------------------------------------------

const TEncoding *EncodingFromOption(int value)
{
    // Only the low byte selects the encoding, so 0x102 is read as 2, UTF-8. Zero and unlisted
    // values mean ANSI.
    switch (value & 0xFF) {
    case 1: return TEncoding::GetUTF7();
    case 2: return TEncoding::GetUTF8();
    case 3: return TEncoding::GetUnicode();
    case 4: return TEncoding::GetBigEndianUnicode();
    default: return TEncoding::GetANSI();
    }
}

const TEncoding *GetFileEncoding()
{
    return EncodingFromOption(zkOption.Encoding);
}

QString ReadOwnTextFile(const QString &fileName)
{
    return ReadTextFileStrict(fileName, GetFileEncoding());
}

void WriteOwnTextFile(const QString &fileName, const QString &text)
{
    // Writes UTF-8 whatever the Encoding option says; that option only matters to ReadOwnTextFile.
    WriteTextFile(fileName, text, TEncoding::GetUTF8(), true);
}

QString OwnFileKeptMessage(const QString &readMessage)
{
    return readMessage + QStringLiteral("\nこのファイルは書き換えずにそのまま残しました。");
}

void TellOwnFileKept(const QString &fileName, const QString &readMessage)
{
    // Kept until the program ends, so a file is reported once per run even if a later call brings
    // another message. The absolute path as key makes a relative and a full spelling of one file
    // count as the same.
    static QSet<QString> told;
    const QString key = QFileInfo(fileName).absoluteFilePath();
    if (told.contains(key))
        return;
    // Entered before the box is shown: ShowAppMessage processes pending events, and a call for the
    // same file arriving through them must find it already told.
    told.insert(key);
    ShowAppMessage(OwnFileKeptMessage(readMessage), MB_ICONWARNING | MB_OK);
}

QByteArray StrToAnsiBuffer(const QString &text)
{
    return TEncoding::GetANSI()->GetBytes(text);
}

// The whole text is mapped at once: pieces could split a kana from its
// voiced mark.
QString ToFullWidth(const QString &text)
{
    return MapToFullWidth(text);
}

QString ToHalfWidth(const QString &text)
{
    return MapToHalfWidth(text);
}

// --- Processes and the internet -------------------------------------------------

void CloseExcelApp(QVariant &excel)
{
    excel.clear();
}

qint64 GetWindowProcessId(const QWidget *window)
{
    // A QWidget belongs to the process that created it, so the answer for any window is this
    // program's own ID.
    return window ? QCoreApplication::applicationPid() : 0;
}

bool IsInternetConnected()
{
    return InternetConnected();
}

TzkUrlInfo GetUrlInfo(const QString &url)
{
    TzkUrlInfo info;
    const UrlInfo found = QueryUrlInfo(QUrl(url));
    // Date and size are reported together or not at all; if either is lacking, the caller gets the
    // default TzkUrlInfo.
    if (!found.lastModified.isValid() || found.length < 0)
        return info;
    info.LastModified = SystemTimeToLocalDateTime(found.lastModified);
    info.Size = found.length;
    return info;
}

TDateTime SystemTimeToLocalDateTime(const QDateTime &utc)
{
    if (!utc.isValid())
        return 0;
    return TDateTimeFromDateTime(utc.toLocalTime());
}

// --- Interface helpers ------------------------------------------------------------

namespace {
bool s_escapeLatched = false;
// The window that started the loop now running.
QPointer<QWidget> s_loopWindow;

// Whose ESC counts while no window is active: the loop's window, else the
// main window.
QWidget *escapeWindowWhenNoneActive()
{
    // The QPointer turns null when the window is destroyed, so a loop that outlives its window
    // falls back to the main window, as does one whose window is hidden.
    if (s_loopWindow && s_loopWindow->isVisible())
        return s_loopWindow;
    return zkMainForm ? zkMainForm->Window() : nullptr;
}

// Least time in milliseconds between two looks made by IsEscapePressed.
int s_lookEveryMs = 100;
// Since the last look at the keys; invalid until a loop's first look.
QElapsedTimer s_sinceLook;

// Delivers the waiting events with user input held off; true when ESC for
// the loop's window was among them.
bool lookForEscape()
{
    // Restarted before the events are delivered, so that an IsEscapePressed called from one of
    // their handlers finds a recent look and normally returns without polling again.
    s_sinceLook.start();
    return PollEscapeKey(escapeWindowWhenNoneActive());
}
} // namespace

void SetEscapeLatch()
{
    s_escapeLatched = true;
}

bool IsEscapeLatched()
{
    // Only peeks; the latch is cleared by IsEscapePressed or ResetEscapeLatch.
    return s_escapeLatched;
}

void ResetEscapeLatch(QWidget *loopWindow)
{
    // To be called before a loop starts, or an ESC latched during earlier work would stop the new
    // loop at its first question.
    s_escapeLatched = false;
    s_loopWindow = loopWindow ? loopWindow->window() : QApplication::activeWindow();
    // A loop's first look delivers what waits: a key pressed before it began.
    s_sinceLook.invalidate();
}

int EscapeLookInterval()
{
    return s_lookEveryMs;
}

void SetEscapeLookInterval(int milliseconds)
{
    // Read at each question, so a change works within a running loop. With 0, each call of
    // IsEscapePressed looks.
    s_lookEveryMs = milliseconds;
}

TEscapePoll::TEscapePoll(int milliseconds)
    : m_interval(milliseconds)
{
    // The clock runs from construction, so unless ESC is latched, Pressed answers false without
    // looking until the first interval has passed.
    m_sinceAsked.start();
}

bool TEscapePoll::Pressed()
{
    // An ESC a statement's wait already took counts at once.
    if (IsEscapeLatched())
        return IsEscapePressed();
    if (m_sinceAsked.elapsed() < m_interval)
        return false;
    m_sinceAsked.restart();
    // Goes straight to the look, so m_interval alone sets the pace here and EscapeLookInterval has
    // no say.
    return lookForEscape();
}

bool IsEscapePressed()
{
    // Reading and clearing in one step makes one ESC stop one loop. It is cleared before the
    // events are delivered, so a latch set during delivery stays for the next question.
    if (std::exchange(s_escapeLatched, false)) {
        // The key is spent; what waits is still delivered.
        lookForEscape();
        return true;
    }
    // A key pressed meanwhile waits in the queue for the next look.
    if (s_sinceLook.isValid() && s_sinceLook.elapsed() < s_lookEveryMs)
        return false;
    // With the interval at 100 and questions at 0, 40 and 120 ms after a reset, the first and
    // third look and the second returns false at once.
    return lookForEscape();
}

void ExitActiveControl()
{
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        // The nearest ancestor that can commit wins, the focused widget itself included, and the
        // walk ends there.
        if (auto *committer = dynamic_cast<IzkEditCommit *>(w)) {
            committer->CommitEdit();
            return;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            // The focus is inside one of the view's cell editors.
            if (w != focus) {
                QWidget *editor = focus;
                // The focus may be on a part of the editor, such as the line edit in a combo box.
                // The view knows the editor as the direct child of its viewport, so the climb goes
                // up to that one.
                while (editor && editor->parentWidget() != view->viewport())
                    editor = editor->parentWidget();
                if (editor)
                    QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget *, editor));
            }
            return;
        }
        // Stops at the top-level window, because a dialog's parent is its owner, whose fields must
        // not be committed from here.
        if (w->isWindow())
            return;
    }
}

void FindInListView(TzkStrEdit *edit, IzkSearchableList *list)
{
    if (!edit || !list)
        return;
    // The focus moves even when there is nothing to search for, so the user can type at once.
    edit->setFocus();
    const QString text = edit->text();
    if (text.isEmpty())
        return;
    const QString wanted = text.toUpper();
    auto matches = [&](int i) {
        return list->ItemCaption(i).toUpper().contains(wanted) || list->ItemFirstSubItem(i).toUpper().contains(wanted);
    };
    const int count = list->ItemCount();
    const int selected = list->SelectedIndex();
    int found = -1;
    // The search begins after the selection, so repeating it steps through the matches. With five
    // items and index 2 selected, the order is 3, 4, then 0, 1, 2; the selected item comes last
    // and is found again if it is the only match. Without a selection (-1) this loop covers the
    // whole list and the second is skipped.
    for (int i = selected + 1; i < count && found < 0; ++i) {
        if (matches(i))
            found = i;
    }
    if (found < 0 && selected >= 0) {
        for (int i = 0; i <= selected && i < count && found < 0; ++i) {
            if (matches(i))
                found = i;
        }
    }
    if (found >= 0)
        list->ShowFoundItem(found);
    else
        ShowAppMessage(QStringLiteral("検索対象が見つかりませんでした。"), MB_ICONWARNING);
}

bool PickColor(QWidget *owner, QColor &color)
{
    auto loadCustomColors = [] {
        // If the key can't be opened, Qt keeps the custom colours it already has.
        if (!zkReg || !zkReg->OpenKey(ZK_REG_ROOT + kColorsKey, true))
            return;
        for (int i = 0; i < kCustomColors; ++i) {
            const QString text = zkReg->GetString(QStringLiteral("Color_") + colorLetter(i),
                                                  QStringLiteral("Color%1=000000").arg(colorLetter(i)));
            QColorDialog::setCustomColor(i, parseCustomColor(text));
        }
        zkReg->CloseKey();
    };
    auto saveCustomColors = [] {
        if (!zkReg)
            return;
        try {
            if (zkReg->OpenKey(ZK_REG_ROOT + kColorsKey, true)) {
                for (int i = 0; i < kCustomColors; ++i)
                    zkReg->WriteString(QStringLiteral("Color_") + colorLetter(i),
                                       customColorText(i, QColorDialog::customColor(i)));
            }
        } catch (...) {
            // The key is closed on this way out too, as zkReg is shared and must not stay on the
            // colours key.
            zkReg->CloseKey();
            throw;
        }
        zkReg->CloseKey();
    };

    QColorDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("dlgColor"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    loadCustomColors();
    dialog.setCurrentColor(color);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    if (chosen)
        color = dialog.selectedColor();
    // Saved on cancel as well, since the user may have changed custom colours without choosing
    // one. They belong to QColorDialog as a whole, not to this dialog object.
    saveCustomColors();
    return chosen;
}

void AutoSizeGridColumn(IzkSizableGrid *grid, int col)
{
    if (!grid)
        return;
    int widest = 0;
    for (int row = 0; row < grid->RowCount(); ++row)
        widest = qMax(widest, GetDisplayWidth(grid->CellText(col, row)));
    // Measures a run of as many "M"s as the widest cell has display columns, so the column suits
    // the grid's font without each text being measured.
    const int wanted = grid->GridFontMetrics().horizontalAdvance(QString(widest, QLatin1Char('M')));
    // In a grid 600 wide, a wanted width of 90 becomes 100, 150 stays, and 270 is cut to 200, a
    // third of the grid. A grid without rows gets 100.
    grid->SetColumnWidth(col, wanted < 100 ? 100 : qMin(wanted, grid->GridWidth() / 3));
}
