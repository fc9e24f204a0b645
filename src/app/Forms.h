#pragma once
// Every window of the program, created once at start-up in a fixed order
// and destroyed when the program ends.
#include <QList>

class QWidget;

// Creates the windows in their order, then lets each bind to the others
// (TFormBase::bindToOtherForms).
void CreateForms();
void DestroyForms();

// The windows that exist, in the order they were created.
QList<QWidget*> AllForms();
