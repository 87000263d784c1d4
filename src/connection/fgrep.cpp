// The object source search dialog.

#include "connection/fgrep.h"

#include "core/zkstdctl.h"
#include "core/zkwindows.h"
#include "core/zksub_dialogs.h"

#include <QButtonGroup>
#include <QMainWindow>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmGrep::TfrmGrep(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGrep"));
    setWindowTitle(QStringLiteral("GREP"));
    // Keeps the dialog above other windows and takes away the "?" title button that Qt may add to
    // dialogs.
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint);
    setProperty("HelpContext", 21100);

    auto *layout = new QVBoxLayout(this);
    // A dialog border: the size its controls need, not resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    lblGrepWord = new QLabel(QStringLiteral("検索文字列"), this);
    lblGrepWord->setObjectName(QStringLiteral("lblGrepWord"));
    txtGrepWord = new TzkStrEdit(this);
    txtGrepWord->setObjectName(QStringLiteral("txtGrepWord"));
    txtGrepWord->setMinimumWidth(360);
    lblGrepWord->setBuddy(txtGrepWord);
    layout->addWidget(lblGrepWord);
    layout->addWidget(txtGrepWord);

    rdoObject = new QGroupBox(QStringLiteral(" 対象オブジェクト "), this);
    rdoObject->setObjectName(QStringLiteral("rdoObject"));
    rdoObjectButtons = new QButtonGroup(rdoObject);
    auto *radios = new QVBoxLayout(rdoObject);
    // The position in this list is the button id and therefore the Mode value callers see: 0 the
    // selected objects, 1 the listed ones, 2 a new search by the selected owner and type, 3 all
    // objects. Reordering the texts changes what a Mode means.
    const QStringList items = {
        QStringLiteral("現在選択中のオブジェクト"), QStringLiteral("現在一覧表示されているオブジェクト"),
        QStringLiteral("現在選択中の所有者、タイプで再検索したオブジェクト"), QStringLiteral("全てのオブジェクト")};
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items.at(i), rdoObject);
        radio->setObjectName(QStringLiteral("rdoObject%1").arg(i));
        rdoObjectButtons->addButton(radio, i);
        radios->addWidget(radio);
    }
    layout->addWidget(rdoObject);

    chkCharCase = new QCheckBox(QStringLiteral("大文字小文字を区別する"), this);
    chkCharCase->setObjectName(QStringLiteral("chkCharCase"));
    layout->addWidget(chkCharCase);

    btnOk = new QPushButton(QStringLiteral("開始"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmGrep::btnOkClick()
{
    // Trimming serves the test only. Blanks alone are refused, but " a " is accepted and searched
    // with its blanks.
    if (txtGrepWord->text().trimmed().isEmpty()) {
        ShowAppMessage(QStringLiteral("検索する文字列を指定して下さい。"), MB_ICONWARNING);
        txtGrepWord->setFocus();
        return;
    }
    accept();
}

bool TfrmGrep::ShowWindow(QString &GrepWord, int &Mode, bool &CharCase)
{
    TfrmGrep form(zkMainForm ? zkMainForm->Window() : nullptr);
    form.txtGrepWord->setText(GrepWord);
    // A Mode outside 0 to 3 finds no button and presets nothing; checkedId() below then yields -1
    // unless the user picks one.
    if (QAbstractButton *b = form.rdoObjectButtons->button(Mode))
        b->setChecked(true);
    form.chkCharCase->setChecked(false);
    if (form.exec() != QDialog::Accepted)
        return false;
    GrepWord = form.txtGrepWord->text();
    Mode = form.rdoObjectButtons->checkedId();
    CharCase = form.chkCharCase->isChecked();
    // GrepHit upper-cases only the script, so the word has to leave here in upper case. The
    // caller's variable keeps that form and shows it if passed in again as the proposal.
    if (!CharCase)
        GrepWord = GrepWord.toUpper();
    return true;
}

bool GrepHit(const QString &script, const QString &word, bool CharCase)
{
    if (CharCase)
        return script.contains(word, Qt::CaseSensitive);
    // The word must already be upper case: "SELECT" is found in "select 1", whose upper-case form
    // is "SELECT 1", while "select" would not be. An empty word would match any script, which is
    // why btnOkClick refuses it.
    return script.toUpper().contains(word, Qt::CaseSensitive);
}
