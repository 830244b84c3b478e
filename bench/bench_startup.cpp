// Starts the application inside this process, offscreen, over a temporary home whose catalogue
// already holds the shipped package, and reports per start: the time to the window's first
// painted frame, the time to build the run, and the files the start wrote (settings file,
// catalogue index, package copies). The first start, which imports the package, is reported apart.
//
// Release build, 15-core machine shared with other builds, later starts (median of 9, four paired
// runs): the settings file was written 3 times and the index once per start, 36-40 ms to the run
// and 42-47 ms to the first frame; now 1 settings write, no index write, 30-33 ms and 36-40 ms.

#include "keys/keyset.h"
#include "tests/support/development_keys.h"
#include "tests/support/file_writes.h"
#include "tests/support/package_builder.h"
#include "tests/support/temporary_home.h"
#include "tests/support/test_files.h"
#include "updater/app/application_run.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int measuredStarts = 9;
constexpr int imageSize = 1960 * 1000;

// Notes the first paint event of the widget it watches.
class FirstPaint : public QObject
{
public:
    bool painted = false;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

bool waitForPaint(const FirstPaint& paint)
{
    QElapsedTimer limit;
    limit.start();
    while (!paint.painted && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return paint.painted;
}

// Six firmware entries: a block for each of the three models, each for two hardware versions.
QByteArray shippedPackage()
{
    const char* const types[] = {"TORVCBM1", "TORVCBM2", "TORVCBM3"};
    fwup::test::PackageBuilder builder;
    for (int model = 0; model < 3; ++model) {
        const fwup::test::BlockSecrets secrets{fwup::test::developmentLabel(types[model], 42),
                                               fwup::test::developmentSecret(types[model], 21),
                                               fwup::test::developmentPackageKey(13 + model)};
        QByteArray image(imageSize, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 131 + model * 17) >> 3);
        builder.addFirmwareBlock(types[model], secrets, 1, 7, quint8(model), (1u << 2) | (1u << 3), image);
    }
    return builder.build();
}

struct StartFigures
{
    double runMs = 0;
    double paintMs = 0;
    int settingsWrites = 0;
    int indexWrites = 0;
    int catalogueWrites = 0;
};

StartFigures start(const QString& executable, const fwup::test::TemporaryHome& home)
{
    StartFigures figures;
    const QString dataFolder = home.applicationDataPath();
    QDir().mkpath(dataFolder + QStringLiteral("/catalog"));
    fwup::test::FileWrites settingsWrites(QFileInfo(home.settingsFilePath()).absolutePath());
    fwup::test::FileWrites catalogueWrites(dataFolder + QStringLiteral("/catalog"));

    static char program[] = "brevant-update-utility";
    static char* arguments[] = {program, nullptr};
    QElapsedTimer clock;
    clock.start();
    auto run = std::make_unique<fwup::ApplicationRun>(1, arguments, executable);
    figures.runMs = clock.nsecsElapsed() / 1e6;
    FirstPaint paint;
    run->window().installEventFilter(&paint);
    if (!waitForPaint(paint))
        std::fprintf(stderr, "the window was not painted\n");
    figures.paintMs = clock.nsecsElapsed() / 1e6;

    const QString settingsName = QFileInfo(home.settingsFilePath()).fileName();
    figures.settingsWrites = settingsWrites.of(settingsName);
    figures.indexWrites = catalogueWrites.of(QStringLiteral("firmware_file_catalog.json"));
    for (const QString& name : catalogueWrites.names()) {
        if (name.size() == 32)
            figures.catalogueWrites += catalogueWrites.of(name);
    }
    // Unwatched folders count nothing: their figures read -1, not 0.
    for (const fwup::test::FileWrites* writes : {&settingsWrites, &catalogueWrites}) {
        if (!writes->isWatching())
            std::fprintf(stderr, "%s\n", qPrintable(writes->reason()));
    }
    if (!settingsWrites.isWatching())
        figures.settingsWrites = -1;
    if (!catalogueWrites.isWatching())
        figures.indexWrites = figures.catalogueWrites = -1;

    run->window().removeEventFilter(&paint);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    run->exec();
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const StartFigures& figures)
{
    std::printf("%-34s %10.1f %12.1f %10d %8d %10d\n", what, figures.runMs, figures.paintMs, figures.settingsWrites,
                figures.indexWrites, figures.catalogueWrites);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    fwup::test::TemporaryHome home;
    QTemporaryDir installation;
    QTemporaryDir temporaryFiles;
    if (!home.isValid() || !installation.isValid() || !temporaryFiles.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(temporaryFiles.path()));
    QApplication application(argc, argv);
    if (!fwup::keyset::isDevelopment()) {
        std::fprintf(stderr, "the start-up benchmark needs the development key set\n");
        return 1;
    }

    const QByteArray package = shippedPackage();
    const QDir folder(installation.path());
    folder.mkpath(QStringLiteral("firmware"));
    const QString executable = folder.filePath(QStringLiteral("brevant-update-utility"));
    if (!fwup::test::writeFile(folder.filePath(QStringLiteral("firmware/harrowel.bvb")), package)
        || !fwup::test::writeFile(executable, QByteArray(4096, '\x7f')))
        return 1;

    const StartFigures first = start(executable, home);
    std::vector<StartFigures> starts;
    for (int i = 0; i < measuredStarts; ++i)
        starts.push_back(start(executable, home));

    std::vector<double> runMs;
    std::vector<double> paintMs;
    for (const StartFigures& figures : starts) {
        runMs.push_back(figures.runMs);
        paintMs.push_back(figures.paintMs);
    }
    StartFigures typical = starts.back();
    typical.runMs = median(runMs);
    typical.paintMs = median(paintMs);

    std::printf("\nshipped package of %.1f MB, 6 entries, in the \"firmware\" folder; offscreen\n",
                package.size() / 1e6);
    std::printf("%-34s %10s %12s %10s %8s %10s\n", "start", "run ms", "painted ms", "settings", "index",
                "copies");
    report("first start (imports the package)", first);
    report("later start, median", typical);
    return 0;
}
