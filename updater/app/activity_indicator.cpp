#include "updater/app/activity_indicator.h"

#include "ui_activity_indicator.h"

#include <QPixmap>
#include <QString>

namespace fwup {
namespace {

constexpr int frameCount = 3;
constexpr int frameIntervalMs = 400;

// Every indicator shows the same three pictures: each is decoded on first use and kept for the process, so a timer
// event only swaps the label's pixmap.
const QPixmap& animationFrame(int index)
{
    static QPixmap frames[frameCount];
    QPixmap& picture = frames[index];
    if (picture.isNull())
        picture.load(QStringLiteral(":/busy-%1.png").arg(index + 1));
    return picture;
}

} // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_ActivityIndicator)
    , frame(-1)
{
    ui->setupUi(this);
    startTimer(frameIntervalMs, Qt::CoarseTimer);
}

ActivityIndicator::~ActivityIndicator()
{
    delete ui;
}

// The widget starts no other timer, so the event's timer id needs no check.
void ActivityIndicator::timerEvent(QTimerEvent*)
{
    frame = (frame + 1) % frameCount;
    ui->label->setPixmap(animationFrame(frame));
}

} // namespace fwup
