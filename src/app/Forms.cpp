#include "Forms.h"
#include "Menu1.h"
#include "books/DobavK2.h"
#include "books/Knigi19.h"
#include "books/PoiskK11.h"
#include "books/ProsmK5.h"
#include "books/RedaktK7.h"
#include "books/UdalK9.h"
#include "SpravkAvt14.h"
#include "Zastavka.h"
#include "controls/Form.h"

#include <QApplication>
#include <QWidget>
#include <functional>
#include <vector>

namespace {

// The windows in the order they were created, with how to forget each
// program-wide instance, so they are destroyed in the reverse order.
std::vector<std::pair<QWidget*, std::function<void()>>>& created()
{
    static std::vector<std::pair<QWidget*, std::function<void()>>> windows;
    return windows;
}

template <class T>
void create(T*& instance)
{
    instance = new T;
    created().emplace_back(instance, [&instance] { instance = nullptr; });
}

} // namespace

void CreateForms()
{
    // The splash window comes first and is on screen while the others are built.
    create(Form18);
    Form18->show();
    QApplication::processEvents();

    create(Form1);
    create(Form2);
    // Form3
    create(Form5);
    // Form6
    create(Form7);
    // Form8
    create(Form9);
    // Form10
    create(Form11);
    // Form12
    create(Form14);
    // Form15, Form13
    create(Form19);
    // Form20, Form21, Form22, Form23, Form16, Form4, Form17

    // Every window exists now: the ones that use another window's data
    // sources bind to them.
    for (QWidget* window : AllForms())
        if (auto* form = qobject_cast<TFormBase*>(window)) form->bindToOtherForms();
}

QList<QWidget*> AllForms()
{
    QList<QWidget*> windows;
    for (const auto& entry : created()) windows << entry.first;
    return windows;
}

void DestroyForms()
{
    auto& windows = created();
    while (!windows.empty()) {
        auto [window, forget] = windows.back();
        windows.pop_back();
        forget();
        delete window;
    }
}
