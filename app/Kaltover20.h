// The program's entry: the windows it creates and the message loop.
#pragma once

#include <functional>

// Creates the 25 windows, each once and hidden, in the program's order; the
// first is the main window.
void CreateForms();
// Creates the windows, applies the language file and runs the message loop
// until the main window closes. An exception that reaches here is shown and
// ends the program. Returns 0.
int WinMain();
// Runs the program's body the way WinMain does: an exception of the class
// library's kind is shown as it is, any other as one with an empty
// message; the result is 0 either way.
int RunProgram(const std::function<void()>& body);
