#pragma once
// The forms and frames of the program, created at start in a fixed order and
// destroyed at exit in the reverse order.

#include <functional>

class TMainForm;

// Creates every form into its global. The frames are created without a
// parent; the edition setup docks them at the main window's first show.
// makeMainForm, when given, makes the main window (tests pass a window that
// records what reaches it).
void CreateForms(const std::function<TMainForm*()>& makeMainForm = nullptr);
// Destroys them in reverse order and clears the globals.
void DestroyForms();
