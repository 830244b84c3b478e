#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QResizeEvent;
class Ui_AboutDialog;

// Names the application and its version beside its icon and shows the licence texts of the libraries it credits,
// one at a time.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Replace the text box's content with the text of a resource, decoded as Latin-1 or as UTF-8.
    void showLatin1Licence(const QString& resource);
    void showUtf8Licence(const QString& resource);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    Ui_AboutDialog* ui;
    // Full size, so that every rescale starts from the original picture.
    QPixmap icon;
};
