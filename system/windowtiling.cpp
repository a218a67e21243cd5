#include "system/windowtiling.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <dlfcn.h>

namespace {

// QtWaylandClient::QWaylandWindow::toplevelWindowTilingStates() const: the tiled edges of the
// last configure Qt applied, a QFlags (one int) returned in a register. It is exported by the
// Wayland client library, which the platform plugin loaded; no header for it is installed.
using TilingStatesReader = int (*)(const void* window);

TilingStatesReader tilingStatesReader()
{
    static const TilingStatesReader reader = [] {
        void* library = dlopen("libQt6WaylandClient.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return TilingStatesReader{};
        auto* found = reinterpret_cast<TilingStatesReader>(
            dlsym(library, "_ZNK15QtWaylandClient14QWaylandWindow26toplevelWindowTilingStatesEv"));
        // The plugin still holds the library: this only drops the count NOLOAD added.
        dlclose(library);
        return found;
    }();
    return reader;
}

} // namespace

bool DesktopTilesWindow(const QWindow* window)
{
    if (!window || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    QPlatformWindow* handle = window->handle();
    if (!handle)
        return false;
    // The Wayland window is a QObject first and a platform window second: the QObject part is
    // where the object, and so its methods' `this`, begins. The class is checked by name
    // before anything is called on it.
    auto* object = dynamic_cast<QObject*>(handle);
    if (!object || !object->inherits("QtWaylandClient::QWaylandWindow"))
        return false;
    const TilingStatesReader read = tilingStatesReader();
    return read && read(object) != 0;
}
