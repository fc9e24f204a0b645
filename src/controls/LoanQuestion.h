#pragma once
// Nothing on loan goes unasked: before a book or a reader's card is deleted
// from any list, while the book is on loan or the reader holds books, the
// librarian is asked whether it is to go, with the books or readers named.
class Query;

// Asks about the current row of q when its deletion would leave open loans
// without their book or reader: a box naming them with "Да" and "Нет", "Нет"
// the default. True when the deletion may go on: "Да", or nothing on loan
// (then no box is shown). A row added and not yet written is never asked about.
bool mayDeleteWhatIsOnLoan(const Query& q);
