/*
 * Gives each box a key handler holding its own copy of the step, so the list passed in may go, but
 * next must still exist whenever Enter is pressed in box.
 */
#include "EnterChain.h"
#include "Events.h"
#include "Messages.h"
#include "data/Text.h"

#include <QLineEdit>

namespace {

bool passes(const EnterStep& step)
{
    if (step.check == EnterStep::WholeNumber) {
        auto* box = qobject_cast<QLineEdit*>(step.box);
        Q_ASSERT(box);
        if (!Text::readWholeNumber(box->text())) {
            // Shown before the box is emptied, as it quotes the refused text.
            Msg::plain(step.message + box->text());
            box->clear();
            box->setFocus();
            return false;
        }
    }
    return !step.further || step.further();
}

} // namespace

void installEnterChain(const QList<EnterStep>& steps)
{
    for (const EnterStep& step : steps) {
        Events::onKeyPress(step.box, [step](int key) {
            if (!isEnterKey(key)) return false;
            if (passes(step)) step.next->setFocus();
            return true;
        });
    }
}
