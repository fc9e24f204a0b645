/*
 * Carries a start-up with a damaged library through two steps: ask() finds a replacement copy and
 * gets the librarian's decision, restore() puts that copy in place. The copy returned by ask() is
 * what restore() expects, together with the same databaseFolder. No state is kept between the
 * calls. Both report to the librarian themselves, so a caller needs only the result: an empty
 * optional or false means there is no restored library to open.
 */
#include "DamagedLibrary.h"
#include "controls/LongWork.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/DailyCopies.h"
#include "data/Progress.h"
#include "data/Text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace DamagedLibrary {

std::optional<Recovery::Copy> ask(const QString& databaseFolder, const QString& damage)
{
    const QString file = QDir(databaseFolder).absoluteFilePath(QLatin1String(Connection::FileName));
    const QString copies = DailyCopies::settingsFor(databaseFolder).folder;
    // Both values go in with one arg() call, so a "%2" that happens to stand in the file's path is
    // not replaced by the damage text.
    const QString found = QStringLiteral("Файл базы данных %1 повреждён (%2).").arg(file, damage);
    const std::optional<Recovery::Copy> copy = Recovery::newestGood(copies);
    if (!copy) {
        Msg::show({Msg::Icon::Error, Msg::AppTitle,
                   found + QStringLiteral("\n\nВ папке копий %1 нет исправной копии библиотеки, восстановить её "
                                          "нечем. Программа завершает работу, файл оставлен как есть.")
                               .arg(copies),
                   {Msg::Button::Ok}});
        return std::nullopt;
    }
    const QString day = Text::shortDate(copy->date);
    const Msg::Button answer = Msg::show(
        {Msg::Icon::Error, Msg::AppTitle,
         found + QStringLiteral("\n\nНовейшая исправная копия: %1, от %2.\n\n"
                                "«Восстановить»: на место повреждённого файла встанет эта копия (записи, сделанные "
                                "после %2, в ней не сохранились), а повреждённый файл останется рядом под именем "
                                "foliarii.damaged-….sqlite.\n"
                                "«Выход»: программа завершит работу, файлы останутся как есть.")
                     .arg(QDir::toNativeSeparators(copy->path), day),
         {Msg::Button::Restore, Msg::Button::Exit}});
    // Only an explicit "Восстановить" goes on; whatever else show() returns counts as leaving.
    if (answer != Msg::Button::Restore) return std::nullopt;
    return copy;
}

bool restore(const QString& databaseFolder, const Recovery::Copy& copy)
{
    try {
        // The copy is checked and copied under the bar; "Отмена" changes nothing.
        const std::optional<QString> aside = LongWork::compute(
            nullptr, QStringLiteral("Восстановление библиотеки"),
            [databaseFolder, path = copy.path, when = QDateTime::currentDateTime()](Work::Progress& progress) {
                return Recovery::restore(databaseFolder, path, when, &progress);
            });
        // Empty means cancelled, not failed: a failure arrives as an AppError and is reported in
        // the catch below.
        if (!aside) {
            Msg::show({Msg::Icon::Information, Msg::AppTitle,
                       QStringLiteral("Восстановление отменено: файлы библиотеки остались как были. Программа "
                                      "завершает работу."),
                       {Msg::Button::Ok}});
            return false;
        }
        // The first word of the second sentence follows from the name the old file was given:
        // "foliarii.damaged-….sqlite" is called damaged, a file kept under another name just the
        // former one.
        Msg::show({Msg::Icon::Information, Msg::AppTitle,
                   QStringLiteral("Библиотека восстановлена из копии от %1. %2 файл сохранён как %3.")
                       .arg(Text::shortDate(copy.date),
                            QFileInfo(*aside).fileName().startsWith(QStringLiteral("foliarii.damaged-"))
                                ? QStringLiteral("Повреждённый")
                                : QStringLiteral("Прежний"),
                            *aside),
                   {Msg::Button::Ok}});
        return true;
    } catch (const AppError& e) {
        Msg::failure(e.message());
        return false;
    }
}

} // namespace DamagedLibrary
