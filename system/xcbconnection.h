#pragma once

#include <xcb/xcb.h>

// Qt's own X connection where the program runs on X11 (Xwayland included), else null: other
// platforms may offer the interface without a connection.
xcb_connection_t* QtXcbConnection();

// The atom of that name, made if the server has none yet (XCB_ATOM_NONE where it fails).
xcb_atom_t InternAtom(xcb_connection_t* c, const char* name);
