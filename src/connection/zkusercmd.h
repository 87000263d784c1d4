#pragma once

#include "core/zksub_files.h"
#include "platform/rtl/exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>

// User commands: named SQL texts, one XML file each in the data folder's
// user-command folder (<name>.cmd, root ZKDOC with ZKDOC-VERSION, one
// USERCMD element). The editor, the main window's menu and the connection
// window's runner all read and write them here.

struct TUserCommand
{
    int Seq = 0;
    QString Name;     // as typed; readers take the name from the file name
    int ShortCut = 0; // the shortcut word (virtual key + scShift/scCtrl/scAlt)
    bool Dialog = false;
    bool SQLWindow = false;
    bool Error = false;
    QString SQL;
};

// One command of a list: its name and its number.
struct TUserCommandEntry
{
    QString Name;
    int Seq = 0;
};

// What the readers count a missing or non-numeric ZKDOC-VERSION as: the
// menu builder lists such a file, the editor and the runner refuse it.
inline constexpr double kMenuMissingVersion = 0;
inline constexpr double kStrictMissingVersion = 99.9;

// A file that is no well-formed XML (or cannot be read):
// "指定されたファイルの形式を認識できません。".
class EUserCommandFormatError : public Exception
{
public:
    EUserCommandFormatError();
};

// The user-command folder: the data folder's folder named "usercmd" in any
// letter case; data folder + "usercmd" when there is none (not created).
QString UserCommandFolder();
// The file of a command: the folder's file named <name>.cmd in any letter
// case, else the folder + <name>.cmd.
QString UserCommandFile(const QString &Name);
// The names of the folder's regular "*.cmd" files (extension in any case,
// no dot files), without folder and extension, in directory order.
QStringList UserCommandNames();

// Reads a ZKDOC file (user commands, report definitions): the attributes of
// the root's first child element named `Element`, empty when there is none.
// Raises as ReadUserCommand does.
QXmlStreamAttributes ReadZkDocElement(const QString &FileName, const QString &Element, double MissingVersion);
// An integer attribute; 0 when it is missing or no number.
int ZkDocInt(const QXmlStreamAttributes &Attributes, const QString &Name);

// Whether a typed name can be a command's file name: not empty, no path
// separator, nothing RemoveInvalidFileChars would remove, not "." or "..".
bool IsValidUserCommandName(const QString &Name);

// Reads a command file. EUserCommandFormatError for a file that cannot be
// read or is no XML; Exception "このバージョンのファイルには対応していません。"
// for another root or a version above 2 (a missing one counts as
// `MissingVersion`). Without a USERCMD element every value is its default;
// missing attributes read as 0, off and empty.
TUserCommand ReadUserCommand(const QString &FileName, double MissingVersion);

// Writes a command file (UTF-8, no declaration), creating its folder when
// missing, replacing an existing file. Raises Exception when it cannot.
void WriteUserCommand(const QString &FileName, const TUserCommand &Command);

// The order of the editor's list and the menu: by name ignoring letter case,
// then an exchange pass over the numbers (for each i, each later j: exchange
// when j's number is smaller). The pass does not keep the name order among
// equal numbers: a1, b1, c0 gives c, b, a.
void OrderUserCommands(QList<TUserCommandEntry> &Entries);

// The text a command runs for one listed object: "&NAME", "&DATABASE",
// "&OWNER", "&TYPE" (letter case ignored), "&0" (the caption) and "&1" up to
// "&" + (sub-items - 1) (sub-item i - 1) replaced in one pass from the left,
// the longest placeholder first, so a value put in is never read again.
// A value is written for the quoting around its placeholder in the text:
// inside '...' its ' doubled, inside [...] its ] doubled, inside "..." its "
// doubled; bare, a name (&NAME, &0, &OWNER or &2, &DATABASE or &1) that is
// no regular identifier is bracketed. Inside a -- comment a value's CR and LF
// become blanks, inside a /* */ comment its "/*" and "*/" are broken apart by
// a blank, so no value ends the comment. Otherwise a value goes in as it is.
QString SubstituteUserCommand(const QString &SQL, const QString &Caption, const QStringList &SubItems);
