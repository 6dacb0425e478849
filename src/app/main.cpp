// The program entry: standard descriptors, text codec, application, icon, log handler; the rest
// of start-up lives in AppStartup so that it can be tested.
#include "core/ServiceConstants.h"
#include "core/SolVekLog.h"
#include "engine/ConnectLookups.h"
#include "shell/AppStartup.h"

#include <QApplication>
#include <QIcon>
#include <QTextCodec>

int main(int argc, char* argv[])
{
    // Before anything opens a descriptor: a closed standard output would be the number of the
    // first file or connection opened (the X server's), and the log would be written into it.
    keepStandardDescriptorsOpen();
    // 8-bit text written to standard output is UTF-8 (the console needs no code page here).
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    solvek::prepareApplication();
    QApplication app(argc, argv);
    solvek::applyServiceOverride();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/favicon.ico")));

    SolVekLog::getInstance()->setEnabled(false);
    qInstallMessageHandler(logMessageHandler);

    const int code = solvek::AppStartup().run();
    // Everything the quit sends and saves is done (the window is gone): a web request's lookup
    // still under way is of no use now, and Qt would wait for it as the application goes.
    ConnectLookups::endAll();
    return code;
}
