// Compares two pictures of the same size pixel by pixel and prints how many pixels differ.
// Exits 0 when at most MAX_DIFFERENT_PIXELS differ, 1 when more do or the sizes differ, 2 when a
// picture cannot be read.
//   compare_pictures FIRST SECOND MAX_DIFFERENT_PIXELS

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: compare_pictures FIRST SECOND MAX_DIFFERENT_PIXELS\n");
        return 2;
    }
    const QImage first = QImage(arguments.at(1)).convertToFormat(QImage::Format_RGB32);
    const QImage second = QImage(arguments.at(2)).convertToFormat(QImage::Format_RGB32);
    if (first.isNull() || second.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(first.isNull() ? arguments.at(1) : arguments.at(2)));
        return 2;
    }
    if (first.size() != second.size()) {
        std::printf("sizes differ: %dx%d and %dx%d\n", first.width(), first.height(), second.width(), second.height());
        return 1;
    }
    qint64 different = 0;
    for (int y = 0; y < first.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x)
            different += (a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF);
    }
    std::printf("%lld of %lld pixels differ\n", different, qint64(first.width()) * first.height());
    return different <= arguments.at(3).toLongLong() ? 0 : 1;
}
