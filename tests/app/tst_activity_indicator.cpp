#include "updater/app/activity_indicator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QTimerEvent>
#include <QtTest>

namespace {

QImage normalised(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QPixmap shownPixmap(const fwup::ActivityIndicator& indicator)
{
    const auto* label = indicator.findChild<QLabel*>(QStringLiteral("label"));
    return label ? label->pixmap(Qt::ReturnByValue) : QPixmap();
}

// 1, 2 or 3 for the animation picture the indicator shows, 0 for anything else.
int shownFrame(const fwup::ActivityIndicator& indicator)
{
    const QImage shown = normalised(shownPixmap(indicator).toImage());
    for (int frame = 1; frame <= 3; ++frame) {
        if (shown == normalised(QImage(QStringLiteral(":/busy-%1.png").arg(frame))))
            return frame;
    }
    return 0;
}

void sendTimerEvent(fwup::ActivityIndicator& indicator)
{
    QTimerEvent event(0);
    QCoreApplication::sendEvent(&indicator, &event);
}

} // namespace

class TestActivityIndicator : public QObject
{
    Q_OBJECT

private slots:
    void framesDiffer()
    {
        // Every other check tells the pictures apart by their pixels.
        const QImage first = normalised(QImage(QStringLiteral(":/busy-1.png")));
        const QImage second = normalised(QImage(QStringLiteral(":/busy-2.png")));
        const QImage third = normalised(QImage(QStringLiteral(":/busy-3.png")));
        QVERIFY(!first.isNull() && !second.isNull() && !third.isNull());
        QVERIFY(first != second);
        QVERIFY(second != third);
        QVERIFY(first != third);
    }

    void layoutAndName()
    {
        fwup::ActivityIndicator indicator;
        QCOMPARE(indicator.objectName(), QStringLiteral("ActivityIndicator"));
        QCOMPARE(QString::fromLatin1(indicator.metaObject()->className()), QStringLiteral("fwup::ActivityIndicator"));
        const auto* label = indicator.findChild<QLabel*>(QStringLiteral("label"));
        QVERIFY(label);
        QVERIFY(label->text().isEmpty());
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QVERIFY(!label->hasScaledContents());
        QCOMPARE(indicator.layout()->spacing(), 0);
        QCOMPARE(indicator.layout()->contentsMargins(), QMargins());
    }

    void framesStepOnTimerEvents()
    {
        fwup::ActivityIndicator indicator;
        QCOMPARE(shownFrame(indicator), 1);
        // The first event shows the first picture again, so it stays for two intervals.
        const int expected[] = {1, 2, 3, 1, 2, 3, 1};
        for (int step = 0; step < int(std::size(expected)); ++step) {
            sendTimerEvent(indicator);
            QVERIFY2(shownFrame(indicator) == expected[step], qPrintable(QStringLiteral("event %1").arg(step + 1)));
        }
    }

    void picturesAreDecodedOnceAndShared()
    {
        fwup::ActivityIndicator first;
        fwup::ActivityIndicator second;
        QList<qint64> firstKeys;
        for (int step = 0; step < 3; ++step) {
            sendTimerEvent(first);
            sendTimerEvent(second);
            QCOMPARE(shownFrame(first), step + 1);
            QCOMPARE(shownPixmap(first).cacheKey(), shownPixmap(second).cacheKey());
            firstKeys.append(shownPixmap(first).cacheKey());
        }
        QCOMPARE(QSet<qint64>(firstKeys.begin(), firstKeys.end()).size(), 3);

        // A later cycle, and an indicator made later, show the very same pictures.
        fwup::ActivityIndicator third;
        for (int step = 0; step < 3; ++step) {
            sendTimerEvent(first);
            sendTimerEvent(third);
            QCOMPARE(shownPixmap(first).cacheKey(), firstKeys.at(step));
            QCOMPARE(shownPixmap(third).cacheKey(), firstKeys.at(step));
        }
    }

    // The real 400 ms timer of an indicator that is never shown: the first picture stays for two intervals, every
    // later one for one, neither shorter nor much longer. The times are taken from construction, since polling sees each change a little late; the
    // timer is coarse (up to 5 % early).
    void animatesOnItsOwnTimer()
    {
        QElapsedTimer clock;
        clock.start();
        fwup::ActivityIndicator indicator;
        QCOMPARE(shownFrame(indicator), 1);

        QTRY_COMPARE_WITH_TIMEOUT(shownFrame(indicator), 2, 5000);
        const qint64 second = clock.elapsed();
        QVERIFY2(second >= 760, qPrintable(QString::number(second)));

        QTRY_COMPARE_WITH_TIMEOUT(shownFrame(indicator), 3, 5000);
        const qint64 third = clock.elapsed();
        QVERIFY2(third >= 1140, qPrintable(QString::number(third)));

        QTRY_COMPARE_WITH_TIMEOUT(shownFrame(indicator), 1, 5000);
        const qint64 firstAgain = clock.elapsed();
        QVERIFY2(firstAgain >= 1520, qPrintable(QString::number(firstAgain)));

        // Nor slower: with room for a busy machine, still short of what even a 1,000 ms interval would give.
        QVERIFY2(second <= 1600, qPrintable(QString::number(second)));
        QVERIFY2(firstAgain - second <= 1600, qPrintable(QString::number(firstAgain - second)));
    }
};

QTEST_MAIN(TestActivityIndicator)
#include "tst_activity_indicator.moc"
