// The floor: an empty 200 x 148 Qt widget, shown the same way.
#include "startup_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ReportFirstExposeIfAsked(&app);
    QWidget window;
    window.resize(200, 148);
    window.move(200, 110);
    window.show();
    return app.exec();
}
