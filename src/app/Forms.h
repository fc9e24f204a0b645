#pragma once
// Every window of the program, created once at start-up in a fixed order
// and destroyed when the program ends.
void CreateForms();
void DestroyForms();
