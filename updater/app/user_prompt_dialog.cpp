/*
 * Builds the dialog from its form; OK goes through QDialog::close, which ends the dialog as
 * rejected, so exec() does not report acceptance after a click.
 */
#include "updater/app/user_prompt_dialog.h"

#include "ui_user_prompt_dialog.h"

#include <QPushButton>

namespace fwup {

UserPromptDialog::UserPromptDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_UserPromptDialog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Action Required"));
    connect(ui->userPromptDialogOkBtn, &QPushButton::clicked, this, &QDialog::close);
}

UserPromptDialog::~UserPromptDialog()
{
    delete ui;
}

void UserPromptDialog::setText(const QString& text)
{
    ui->userPromptLabel->setText(text);
}

} // namespace fwup
