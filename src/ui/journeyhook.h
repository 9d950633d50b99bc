#pragma once
// For the user-journey test: with KL63_JOURNEY naming a folder, the program
// takes commands from that folder and answers them there, so a test running
// the real program on a real display can act as its user. Without the
// variable nothing is installed.
//
// The test writes "cmd-N.txt" (N counted from 1, each file complete when it
// appears: written elsewhere and renamed into place); the program picks the
// commands up in order from its event loop, also while a modal dialog runs,
// and writes "reply-N.txt": "ok" or "error", then the answer's lines. One line
// per command, its fields separated by tabs:
//
//   click W | dblclick W           left click / double click on the widget
//   clickitem W ROW COL            click on a list cell; ROW "2" or "0.1" for
//   dblclickitem W ROW COL         a child, COL a column number
//   dblclickempty W                double click below the last row of a list
//   context W ROW COL              right click on a list cell (its menu opens)
//   popupitem TEXT                 click the item of the open popup menu
//   key W KEY                      one key, "Return", "Ctrl+S", "F2", "A" ...
//   type W TEXT                    the text, key by key
//   combo W TEXT                   opens the combo box and clicks the item
//   menu TEXT TEXT ...             through the menu bar, one field for the
//                                  menu and each item, by text (the "&" left
//                                  out) or action name
//   tab W TEXT                     click the tab with that text
//   button W TEXT                  click the button with that text inside W
//   get W                          the widget's class, name, state and text
//   tree W                         every row of a list, cells tab-separated
//   windows                        the visible windows, modal one and boxes
//   model                          the project model as the program holds it
//   resize W WIDTH HEIGHT          sizes a window as the window manager
//                                  would (to its minimum at most); answers
//                                  "size=WxH"
//   shot NAME.png                  picture of the screen's windows, saved in
//                                  the command folder
//   close                          closes the main window as its close button
//   activate                       makes the main window the active one, as
//                                  a window manager does when it appears
//
// W names a widget by object name, or by a path of names below a start:
// "@modal", "@popup", "@focus", "@main" or a window's object name
// ("@modal/fileNameEdit"). "@keys" is where a key the user presses arrives:
// an open popup menu or drop-down list, else the focused widget. Input reaches the widgets as the user's mouse and
// keys would (QTest events through the application), never by calling the
// window's handlers; a hidden or disabled widget, or one on a window that a
// running modal window blocks, refuses the input as it would refuse the
// user's. Files are only read from and written to the command folder;
// nothing is ever run. The folder must be the user's own and writable by
// nobody else, or the hook is not installed; answers and pictures are new
// files there, never written through a link or over another file.
class QWidget;

void InstallJourneyHook(QWidget* mainWindow);
