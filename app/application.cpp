#include "app/application.h"

#include "app/icon.h"
#include "app/main.h"
#include "app/signals.h"
#include "phrases/input.h"
#include "platform/errors.h"

#include <QApplication>

#include <cstdio>

int RunProgram(int argc, char* argv[], const std::function<void(TMainForm&)>& started)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("tolvaren: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "run it from a desktop session.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(TOLVAREN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.tolvaren.Tolvaren"));
    QApplication::setWindowIcon(AppIcon());

    TMainForm mainForm;
    TInputForm inputForm(&mainForm);
    InstallShutdownSaving(&mainForm);
    if (started)
        started(mainForm);
    mainForm.show();
    return app.exec();
}
