#include "Forms.h"
#include "Menu1.h"
#include "books/DobavK2.h"
#include "books/Knigi19.h"
#include "books/PoiskK11.h"
#include "books/ProsmK5.h"
#include "books/RedaktK7.h"
#include "books/UdalK9.h"
#include "readers/DobavCh3.h"
#include "readers/ProsmCh6.h"
#include "readers/RedaktCh8.h"
#include "readers/UdalCh10.h"
#include "readers/PoiskCh12.h"
#include "circulation/KObarotV15.h"
#include "circulation/KObarotS13.h"
#include "circulation/Istoriia24.h"
#include "readers/Chitatel20.h"
#include "reflists/Spravochniki21.h"
#include "reports/Otchot122.h"
#include "reports/Otchot223.h"
#include "reports/Napominaniia25.h"
#include "labels/Etiketki28.h"
#include "reports/Statistika29.h"
#include "reflists/RedakSpr16.h"
#include "reflists/DobavSpr4.h"
#include "reflists/UdalSpr.h"
#include "SpravkAvt14.h"
#include "Zastavka.h"
#include "stocktaking/Inventarizatsiia26.h"
#include "stocktaking/ItogInventarizatsii27.h"
#include "holds/Broni31.h"
#include "holds/Bron32.h"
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
    create(Form3);
    create(Form5);
    create(Form6);
    create(Form7);
    create(Form8);
    create(Form9);
    create(Form10);
    create(Form11);
    create(Form12);
    create(Form14);
    create(Form15);
    create(Form13);
    create(Form19);
    create(Form20);
    create(Form21);
    create(Form22);
    create(Form23);
    create(Form16);
    create(Form4);
    create(Form17);
    create(Form24);
    create(Form25);
    create(Form26);
    create(Form27);
    create(Form28);
    create(Form29);
    create(Form31);
    create(Form32);

    // Every window exists now: the ones that use another window's data
    // sources bind to them.
    for (QWidget* window : AllForms())
        if (auto* form = qobject_cast<TFormBase*>(window)) form->bindToOtherForms();
    // A screen reader finds every box under its caption.
    for (QWidget* window : AllForms()) nameBoxesForScreenReaders(window);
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
