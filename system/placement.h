#pragma once

class QRect;
class QScreen;
class QWidget;

// A top-level window's outer geometry, its frame as the native window knows it now. Qt's own
// frameGeometry() keeps the frame it saw at the window's last move or resize: a frame the
// window manager tells of after that one (KWin may) stays out of it until the next.
QRect OuterGeometry(const QWidget* window);

// Moves a top-level window so that its frame stands centred on the screen's free area (the
// given screen, else the window's, else the primary one); with no screen at all it stays put.
// A window larger than the area keeps its top-left corner inside it.
void CentreOnScreen(QWidget* window, const QScreen* screen = nullptr);

// Moves a top-level window that is about to be shown beside `beside`'s frame, where the screen
// has room for the whole of it: to its right, left, below or above, in that order. Where none
// has room it is left to its own placing.
void PlaceBeside(QWidget* window, const QWidget* beside);
