#pragma once
// The catalogue's pages: plain HTML in Russian, usable without a script
// (the search is a form sent by GET) and answering as the reader types with
// its own small script (catalog.js), which asks for the results alone
// (resultsFragment). Every text from the library is escaped. No page names a
// reader: this part of the catalogue reads no reader's card.
#include "Catalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Catalog::Pages {

// The search page: the box with the typed text, the results when something
// was typed, the authors' first letters.
QByteArray search(const QString& typed, const Found& found, const QList<Letter>& letters);
// The results alone, as the script puts them under the box.
QByteArray results(const QString& typed, const Found& found);
// The titles of the authors whose surname begins with a letter.
QByteArray letter(const QString& letter, const Found& found, const QList<Letter>& letters);
// A title: its availability and its copies.
QByteArray title(const TitlePage& page, const QList<Letter>& letters);
// A page saying what went wrong, in the reader's words (no internals).
QByteArray error(int status);

// What a title's availability reads, piece by piece (the pages and the
// tests read the same words): "3 экземпляра, на полке 1", "вернётся до
// 24.12.2026", "ждут 2 читателя".
QString copiesText(const Title& t);
QString dueText(const Title& t);
QString waitingText(const Title& t);

} // namespace Catalog::Pages
