#pragma once
// The forms and frames of the program, created at start in a fixed order and
// destroyed at exit in the reverse order.

// Creates every form into its global. The frames are created without a
// parent; the edition setup docks them at the main window's first show.
void CreateForms();
// Destroys them in reverse order and clears the globals.
void DestroyForms();
