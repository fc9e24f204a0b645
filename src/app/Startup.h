#pragma once
// The program's start: command line, application object, data module, the
// windows in their fixed order, the event loop.
int runProgram(int argc, char** argv);

// The interface font every window is laid out for.
void useProgramFont();
