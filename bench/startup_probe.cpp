// The real program, stopped at its first showing: how long from exec and how much memory.
#include "startup_probe.h"

#include "app/application.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    return RunProgram(argc, argv, [](TMainForm&) { ReportFirstExposeIfAsked(qApp); });
}
