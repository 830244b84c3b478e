#pragma once

#include <QDialog>
#include <QString>

class Ui_UserPromptDialog;

namespace fwup {

// A small fixed-size message box headed "Action Required" with one OK button, asking the user to act on the
// detector. The caller sets the message and shows the dialog.
class UserPromptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UserPromptDialog(QWidget* parent = nullptr);
    ~UserPromptDialog() override;

    void setText(const QString& text);

private:
    Ui_UserPromptDialog* ui;
};

} // namespace fwup
