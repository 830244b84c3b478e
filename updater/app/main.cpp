#include "updater/app/application_environment.h"

#include <QApplication>

// Until the window exists the application prepares its environment and runs the event loop.
int qMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    fwup::setApplicationIdentity();
    fwup::ApplicationEnvironment environment;

    const int result = application.exec();
    environment.markCleanShutdown();
    return result;
}

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
