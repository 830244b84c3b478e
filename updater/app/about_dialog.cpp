#include "updater/app/about_dialog.h"

#include "ui_about_dialog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// A missing resource reads as nothing, which leaves the text box empty. Reading only an opened file keeps the
// toolkit's warning about an unopened device out of the log.
QByteArray readResource(const QString& resource)
{
    QFile file(resource);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_AboutDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    icon.load(QStringLiteral(":/Harrowel-update-App-Icon-No-BG.png"));

    auto* licenceLayout = new QVBoxLayout;

    auto* qtChoice = new QRadioButton(QStringLiteral("Qt"), ui->licenceItemsFrame);
    connect(qtChoice, &QRadioButton::clicked, this, [this] { showLatin1Licence(QStringLiteral(":/LICENSE-qt")); });
    qtChoice->click();
    licenceLayout->addWidget(qtChoice);

    auto* openSslChoice = new QRadioButton(QStringLiteral("OpenSSL"), ui->licenceItemsFrame);
    connect(openSslChoice, &QRadioButton::clicked, this,
            [this] { showUtf8Licence(QStringLiteral(":/OpenSSL License.txt")); });
    licenceLayout->addWidget(openSslChoice);

    // Keeps the choices at the top of the frame.
    licenceLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Fixed, QSizePolicy::Expanding));
    ui->licenceItemsFrame->setLayout(licenceLayout);

    ui->appNameLabel->setText(QGuiApplication::applicationDisplayName());
    ui->appVersionLabel->setText(QCoreApplication::applicationVersion());
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

// The first resize event arrives as the dialog is shown, so the icon replaces the placeholder text then.
void AboutDialog::resizeEvent(QResizeEvent* event)
{
    ui->appIconLabel->setPixmap(icon.scaled(ui->appIconLabel->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
    QDialog::resizeEvent(event);
}

void AboutDialog::showLatin1Licence(const QString& resource)
{
    ui->selectedCreditsTextEdit->clear();
    ui->selectedCreditsTextEdit->setPlainText(QString::fromLatin1(readResource(resource)));
}

void AboutDialog::showUtf8Licence(const QString& resource)
{
    ui->selectedCreditsTextEdit->clear();
    ui->selectedCreditsTextEdit->setPlainText(QString::fromUtf8(readResource(resource)));
}
