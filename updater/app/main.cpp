/*
 * Creates the QApplication first, then ApplicationRun, whose exec() result becomes the exit code.
 */
#include "updater/app/application_run.h"

#include <QApplication>

int qMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    fwup::ApplicationRun run(argc, argv);
    return run.exec();
}

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
