#!/usr/bin/python3
"""A small GTK 3 editor for the end-to-end tests: one text area whose text is written to a file
(whole, through a rename) after each change, and the X server time of the last key pressed in
it to OUTPUT.time. GTK records that time in the window's _NET_WM_USER_TIME, as every GTK editor
does, which is what window managers judge a later activation by.

Usage: gtk_editor.py TITLE OUTPUT
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title, output = sys.argv[1], sys.argv[2]


def save(buffer):
    text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    with open(output + ".part", "w") as f:
        f.write(text)
    os.replace(output + ".part", output)


def key_time(widget, event):
    with open(output + ".time.part", "w") as f:
        f.write(str(event.time))
    os.replace(output + ".time.part", output + ".time")
    return False


window = Gtk.Window(title=title)
window.set_default_size(300, 200)
view = Gtk.TextView()
view.get_buffer().connect("changed", save)
view.connect("key-press-event", key_time)
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
