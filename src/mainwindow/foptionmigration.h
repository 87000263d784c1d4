#pragma once

// Moving the portable settings between machines and versions: a settings
// file (.zkdat) holds the kept lines of one version's settings as registry
// export text, each line encoded on its own. The codec, the line filters and
// the store walks are functions without a window; TfrmOptionMigration asks
// for what they need.

#include "core/zkforms.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

// The current version: its settings key is ZKS25R.
constexpr int kZkCurrentVersion = 25;

// "Zekalon for SQL Server ver.n" below 18, else "Zekalon for SQL Server n".
QString VersionTitle(int n);
// The settings key of version n under HKEY_CURRENT_USER, without a leading
// backslash: "Software\Quillmark\ZKSnR" ("ZKSR" for version 1).
QString VersionKey(int n);
// Titles of the versions whose keys exist, newest first.
QStringList ListInstalledVersions();

// One line of registry text as a settings-file line: its UTF-16 LE bytes in
// Base64 (CR LF after every 76 characters, also at the end for a multiple of
// 57 bytes), those ASCII bytes read as UTF-16 LE.
QString EncodeSettingsLine(const QString &line);
// The reverse; nullopt when the line is not in that form.
std::optional<QString> DecodeSettingsLine(const QString &line);

// The lines of an export text that travel: the header lines, the root and
// the EDITOR, RESERVE and SHORTCUT keys, without "Version" and
// "NewZkInfoTime".
QStringList KeptExportLines(const QStringList &lines);
// The settings file: UTF-16 LE with a byte-order mark, CR LF after each line.
QByteArray SettingsFileBytes(const QStringList &encodedLines);

// The registry text a settings file imports as, under the current version's
// key, leaving out the path and font values unless asked for; nullopt when
// the file is empty, not encoded, no registry text, or names a key outside
// the program's settings.
std::optional<QString> RewriteSettingsFile(const QByteArray &file, bool withPaths, bool withFonts);

// The name a settings file is written under: `fileName` with ".zkdat"
// unless it ends so already.
QString SettingsExportFileName(const QString &fileName);
// Writes version n's settings into a settings file named so. Returns the name written; raises Exception
// when the file cannot be written.
QString ExportSettings(int n, const QString &fileName);
// Applies a registry text made by RewriteSettingsFile to the settings store
// in one write: all or nothing. An older version's EDITOR key (without
// "CodeAssistCallOfDot") and the root's "Version" are left out, so that the
// reload takes no key in use for an old one. False with the reason on
// failure.
bool ImportSettingsText(const QString &text, QString *error);

// The dialog "設定移行".
class TfrmOptionMigration : public TzkForm
{
    Q_OBJECT
public:
    explicit TfrmOptionMigration(QObject *AOwner);
    static void ShowWindow();
    // Opens a help page of the form; set by the help binding.
    static inline std::function<void(QWidget *form, int context)> HelpHook;

    void ListInstalledVersions();
    void ExportSettings();
    void ImportSettings();
    void SetExecCaption();
    bool ExecEnabled() const;
    void btnOpenFolderClick();

    QTabWidget *pagMain = nullptr;
    QWidget *tabOutput = nullptr;
    QWidget *tabInput = nullptr;
    QListWidget *lstInstalledZk = nullptr;
    QCheckBox *chkContainsPath = nullptr;
    QCheckBox *chkContainsFont = nullptr;
    QLineEdit *txtInputFile = nullptr;
    QPushButton *btnOpenFolder = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnExit = nullptr;
    QPushButton *btnExecute = nullptr;
    QAction *actExec = nullptr;

private:
    void CreateControls();
};
