#pragma once
// For the start-up test, the start-up benchmark and the screenshot script:
// with KL63_AUTOCLOSE set in the environment the window closes itself, the
// normal way, as soon as it has been painted for the first time; with
// KL63_SCREENSHOT naming a file it first saves a picture of itself there.
// At the first paint it prints the wall-clock time in nanoseconds
// ("first-paint-ns N") on standard output. Without these variables nothing
// is installed.
class QWidget;

void InstallAutoClose(QWidget* window);
