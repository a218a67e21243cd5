// A second floor: the bare window with one caption in the program's Japanese font, to show
// what drawing any text costs (the font database and the font itself).
#include "startup_probe.h"

#include "platform/fonts.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.installEventFilter(new FirstExposeReporter(&app));
    QWidget window;
    window.setFont(GothicFont(12));
    window.resize(200, 148);
    window.move(200, 110);
    auto* caption = new QLabel(QStringLiteral("最上配置"), &window);
    caption->setGeometry(20, 129, 69, 17);
    window.show();
    return app.exec();
}
