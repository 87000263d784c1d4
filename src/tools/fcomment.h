#pragma once

// The comment check "コメントチェック": the comment lines of the source of
// the modules selected in a connection window's object list, one grid row
// per source line that holds or continues a comment, the comment parts
// painted green; a row opens the module's source editor at its line.

#include "core/zkforms.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QPainter;
class QToolBar;
class QToolButton;
class TfrmObject;
class TzkActionList;
class ToolListExport;
class TzkStringGrid;

// Where the scanner stands between characters of a source.
enum TCommentState { csNormal, csBlockComment, csLineComment, csString, csQuotedIdentifier };

// Scans one line from `State` and leaves the state at its end there; true
// when the line starts or ends a comment or ends inside a block comment. A
// line comment ends with its line: a state csLineComment on entry counts as
// normal. Strings and quoted identifiers span lines; block comments do not
// nest (the first "*/" ends one); brackets are no state of their own. The
// markers are ASCII, so code units are stepped one at a time.
bool ScanCommentLine(QStringView Line, TCommentState &State);

// One run of a line drawn in one colour: code units [Start, Start + Length)
// of the line, shown as Text (tabs expanded to blanks).
struct TCommentSegment
{
    int Start = 0;
    int Length = 0;
    bool Comment = false; // green
    QString Text;

    bool operator==(const TCommentSegment &) const = default;
};

// The line cut into runs as the grid paints it, from the scanner state at
// the line's start: comments green, code, strings and quoted identifiers
// not. A tab reaches the next multiple of `tabWidth` columns, counted from
// the line's start with a full-width character as two; a CR or LF ends the
// line.
QList<TCommentSegment> CommentSegments(QStringView line, TCommentState startState, int tabWidth);

// An object to check, as its list item showed it.
struct TCommentProgram
{
    int ObjectType = 0;
    QString DataBase;
    QString Schema;
    QString ObjectName;
    QString TypeName; // the type word of the list
};

// What a grid row keeps besides its texts.
struct TCommentRowData
{
    QString ObjectName;
    int ObjectType = 0;
    QString Schema;
    QString DataBase;
    TCommentState State = csNormal; // at the start of the line
    bool NoComment = false;         // the object's "（コメントはありません）" row
    bool Unread = false;            // the object's row that says its text could not be read
};

// The rows of one object: its four texts and its data.
struct TCommentRow
{
    QString Texts[4];
    TCommentRowData Data;
};

// The rows of one object's script: one per line that holds or continues a
// comment, the name and type on the first only; the line number is the
// line's index + `firstLine`. An object without comments gets one row
// "-" / "（コメントはありません）"; one without any text (encrypted, not
// the login's to see, gone) one row "-" / "（ソースを読み取れませんでした）"
// followed by `reason` when one is given.
void AppendCommentRows(const TCommentProgram &program, const QString &script, int firstLine,
                       std::vector<TCommentRow> &rows, const QString &reason = QString());

class TfrmComment : public TzkForm
{
    Q_OBJECT
public:
    // The window for the connection window's selected objects, in list
    // order, shown and filled. What the first reading raises is shown; the
    // window stays with the rows read so far.
    static TfrmComment *ShowWindow(TfrmObject *AOwner);
    explicit TfrmComment(TfrmObject *AOwner);
    ~TfrmComment() override;

    TfrmObject *Connection() const;
    const QList<TCommentProgram> &ProgramList() const { return m_programs; }
    void SetProgramList(const QList<TCommentProgram> &programs) { m_programs = programs; }
    // The data of a grid row; null for the header or a row out of range.
    const TCommentRowData *RowData(int row) const;

    // Reads the source of every object again. Stops quietly on ESC between
    // objects; an object whose script fails stops it with that error, the
    // rows so far kept.
    void Reload() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // Opens the source of the current row's object at its line.
    void mnuSourceClick();
    void grdCommentDrawCell(TzkStringGrid *Sender, int ACol, int ARow, const QRect &Rect);
    void actExitExecute();

    TzkActionList *actList = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;
    QMenu *popComment = nullptr;
    QAction *mnuSource = nullptr;
    QWidget *pnlHeader = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnRefresh = nullptr;
    QToolButton *btnOutput = nullptr;
    QToolButton *btnExit = nullptr;
    QWidget *pnlDesc = nullptr;
    TzkStringGrid *grdComment = nullptr;
    ToolListExport *Export = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormResize();
    void SetHeader();
    // Appends an object's rows to the grid (its first row replaces the
    // empty one Reload leaves).
    void AddRows(std::vector<TCommentRow> &rows);
    static void RunSafely(const std::function<void()> &step);

    QList<TCommentProgram> m_programs;
    std::vector<TCommentRowData> m_rowData; // per grid row from 1
    int m_usedRows = 0;
    bool m_shown = false;
};

// Registers the window in the opening table.
void RegisterCommentWindow();
